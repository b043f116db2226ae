#include "foundation/http/server_certificate.h"

#include <memory>
#include <string>

namespace {

struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};

}  // namespace

DWORD CheckServerCertificate(PCCERT_CONTEXT certificate, std::wstring_view host) {
  if (!certificate) return static_cast<DWORD>(TRUST_E_NOSIGNATURE);
  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;

  PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
  // The server's intermediate certificates come with the certificate's own store.
  if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chain_para, 0, nullptr,
                               &raw_chain)) {
    return GetLastError();
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(raw_chain);

  std::wstring server_name(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
  ssl_para.cbSize = sizeof ssl_para;
  ssl_para.dwAuthType = AUTHTYPE_SERVER;
  ssl_para.pwszServerName = server_name.data();
  CERT_CHAIN_POLICY_PARA policy_para{};
  policy_para.cbSize = sizeof policy_para;
  policy_para.pvExtraPolicyPara = &ssl_para;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy_para, &status)) {
    return GetLastError();
  }
  return status.dwError;
}
