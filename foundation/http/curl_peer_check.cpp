#include "foundation/http/curl_peer_check.h"

#include <curl/curl.h>

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <memory>
#include <string>

#include "foundation/http/server_certificate.h"
#include "foundation/text_encoding.h"

namespace {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};

struct UrlParts {
  std::string scheme;
  std::wstring host;
};

UrlParts SplitUrl(const char* url) {
  UrlParts parts;
  std::unique_ptr<CURLU, CurlUrlFree> handle(curl_url());
  if (!handle || !url || curl_url_set(handle.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return parts;
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &text, 0) == CURLUE_OK) {
    parts.scheme = std::unique_ptr<char, CurlTextFree>(text).get();
  }
  text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    std::string host = std::unique_ptr<char, CurlTextFree>(text).get();
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    parts.host = Utf8ToWide(host);
  }
  return parts;
}

int CheckPeerBeforeRequest(void* data, char*, char*, int, int) {
  auto* check = static_cast<CurlPeerCheck*>(data);
  char* effective_url = nullptr;
  curl_easy_getinfo(check->handle, CURLINFO_EFFECTIVE_URL, &effective_url);
  const UrlParts url = SplitUrl(effective_url);
  if (url.scheme != "https") return CURL_PREREQFUNC_OK;

  curl_tlssessioninfo* tls = nullptr;
  PCCERT_CONTEXT certificate = nullptr;
  if (curl_easy_getinfo(check->handle, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
      tls->backend != CURLSSLBACKEND_SCHANNEL || !tls->internals ||
      QueryContextAttributesW(static_cast<CtxtHandle*>(tls->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                              &certificate) != SEC_E_OK) {
    check->rejected = true;
    return CURL_PREREQFUNC_ABORT;
  }
  const DWORD verdict = CheckServerCertificate(certificate, url.host);
  CertFreeCertificateContext(certificate);
  if (verdict != 0) {
    check->rejected = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

}  // namespace

void HookServerCertificateCheck(CurlPeerCheck& check) {
  curl_easy_setopt(check.handle, CURLOPT_PREREQFUNCTION, CheckPeerBeforeRequest);
  curl_easy_setopt(check.handle, CURLOPT_PREREQDATA, &check);
}
