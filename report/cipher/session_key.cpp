#include "report/cipher/session_key.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "report/cipher/base64.h"
#include "report/cipher/openssl_start.h"
#include "report/trovel_config.h"

namespace Trovel {
namespace {

constexpr int kRandomBytes = kSessionKeyLength / 2;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

SessionKey MakeSessionKey() {
  SessionKey key = FallbackSessionKey();
  GenerateSessionKey(key);
  return key;
}

}  // namespace

const SessionKey& GetSessionKey() {
  static const SessionKey key = MakeSessionKey();
  return key;
}

SessionKey FallbackSessionKey() {
  SessionKey key{};
  const TrovelConfig& config = LibraryConfig();
  config.default_wrapped_key.copy(key.wrapped_key, kWrappedKeyLength);
  config.default_session_key.copy(key.key_text, kSessionKeyLength);
  return key;
}

void GenerateSessionKey(SessionKey& key) {
  // A verify-only context needs no key container, which a fresh user
  // profile does not have; random numbers need nothing more.
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return;
  BYTE random[kRandomBytes] = {};
  if (!CryptGenRandom(provider, sizeof random, random)) {
    CryptReleaseContext(provider, 0);
    return;
  }
  char text[kSessionKeyLength + 1] = {};
  for (int i = 0; i < kRandomBytes; ++i) std::snprintf(text + 2 * i, 3, "%02X", random[i]);
  SecureZeroMemory(random, sizeof random);
  if (!CryptReleaseContext(provider, 0)) return;
  const std::string wrapped = RsaWrapKey(std::string_view(text, kSessionKeyLength));
  if (wrapped.size() != kWrappedKeyLength) return;
  std::memcpy(key.key_text, text, sizeof text);
  std::memcpy(key.wrapped_key, wrapped.c_str(), kWrappedKeyLength + 1);
}

std::string RsaWrapKey(std::string_view key_text) {
  if (!StartOpenSsl()) return {};
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(kRsaPublicKey, -1));
  if (!bio) return {};
  std::unique_ptr<EVP_PKEY, KeyFree> public_key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!public_key || EVP_PKEY_get_base_id(public_key.get()) != EVP_PKEY_RSA) return {};
  std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new(public_key.get(), nullptr));
  if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
    return {};
  }
  const int key_size = EVP_PKEY_get_size(public_key.get());
  if (key_size <= 0) return {};
  std::string encrypted(static_cast<size_t>(key_size), '\0');
  size_t encrypted_length = encrypted.size();
  if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(encrypted.data()), &encrypted_length,
                       reinterpret_cast<const unsigned char*>(key_text.data()), key_text.size()) <= 0) {
    return {};
  }
  return Base64Encode(encrypted.data(), encrypted_length);
}

}  // namespace Trovel
