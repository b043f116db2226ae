// The server-certificate check every libcurl transfer of the installer runs
// before each request leaves (a redirect to another host is checked against
// that host): Wine's Schannel accepts any certificate, so an https peer is
// checked here with CheckServerCertificate, as WinHTTP would check it.
#pragma once

typedef void CURL;

// The check of one handle; it must outlive the handle's transfers.
struct CurlPeerCheck {
  CURL* handle = nullptr;
  // Set when a certificate was refused: libcurl then ends the transfer with
  // CURLE_ABORTED_BY_CALLBACK, which callers report as a failed verification.
  bool rejected = false;
};

// Hooks the check into `check.handle` (CURLOPT_PREREQFUNCTION).
void HookServerCertificateCheck(CurlPeerCheck& check);
