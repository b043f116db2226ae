// Checks a TLS server's certificate the way WinHTTP does: the chain must end
// in a trusted root of the machine and the certificate must be valid now and
// issued for the host that was asked for. The libcurl operations run it
// before a request is sent, because Wine's Schannel accepts any certificate.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string_view>

// Returns 0 when `certificate` may be trusted for `host`, else the chain or
// policy error (a CERT_E_* or TRUST_E_* code).
DWORD CheckServerCertificate(PCCERT_CONTEXT certificate, std::wstring_view host);
