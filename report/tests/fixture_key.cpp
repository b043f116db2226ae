#include "report/tests/fixture_key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "report/tests/collection_key.h"

namespace Trovel::testing {

std::optional<std::string> UnwrapWithFixtureKey(std::string_view wrapped_base64) {
  if (wrapped_base64.size() % 4 != 0 || wrapped_base64.empty()) return std::nullopt;
  std::string wrapped(wrapped_base64.size() / 4 * 3, '\0');
  const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(wrapped.data()),
                                      reinterpret_cast<const unsigned char*>(wrapped_base64.data()),
                                      static_cast<int>(wrapped_base64.size()));
  if (decoded < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes that "=" padding stands for.
  size_t length = static_cast<size_t>(decoded);
  for (size_t i = wrapped_base64.size(); i > 0 && wrapped_base64[i - 1] == '='; --i) --length;
  wrapped.resize(length);

  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(kCollectionPrivateKey, -1), BIO_free);
  if (!bio) return std::nullopt;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                       EVP_PKEY_CTX_free);
  if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
    return std::nullopt;
  }
  std::string plain(static_cast<size_t>(EVP_PKEY_get_size(key.get())), '\0');
  size_t plain_length = plain.size();
  if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &plain_length,
                       reinterpret_cast<const unsigned char*>(wrapped.data()), wrapped.size()) <= 0) {
    return std::nullopt;
  }
  plain.resize(plain_length);
  return plain;
}

}  // namespace Trovel::testing
