// Adds the test certificate authority to the machine's trusted root store of
// the test Wine prefix, so the installer's HTTP clients verify the local test
// services the way they verify the real ones. Usage: trust_ca <ca.pem>.
// Adding a certificate that is already there changes nothing.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct StoreCloser {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};

int Fail(const char* step) {
  std::fprintf(stderr, "trust_ca: %s failed (error %lu)\n", step, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trust_ca <ca.pem>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  if (pem.empty()) return Fail("reading the certificate");

  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    return Fail("decoding the PEM text");
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                            nullptr, nullptr)) {
    return Fail("decoding the PEM text");
  }

  std::unique_ptr<void, StoreCloser> store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
  if (!store) return Fail("opening the machine's ROOT store");
  if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                        CERT_STORE_ADD_USE_EXISTING, nullptr)) {
    return Fail("adding the certificate");
  }
  std::printf("trust_ca: test certificate authority trusted\n");
  return 0;
}
