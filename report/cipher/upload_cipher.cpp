#include "report/cipher/upload_cipher.h"

#include <openssl/evp.h>

#include <limits>
#include <memory>

#include "report/cipher/gzip_stream.h"
#include "report/cipher/openssl_start.h"
#include "report/cipher/session_key.h"

namespace Trovel {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// AES-128-CBC over whole blocks without the cipher's own padding: the
// output has the input's length.
std::optional<WireBytes> RunCbc(const WireBytes& input, bool encrypt) {
  if (input.size() % kCipherBlockSize != 0 || input.size() > std::numeric_limits<int>::max()) return std::nullopt;
  if (!StartOpenSsl()) return std::nullopt;
  const auto* key = reinterpret_cast<const unsigned char*>(GetSessionKey().key_text);
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, key, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return std::nullopt;
  }
  WireBytes output;
  if (!output.Resize(input.size())) return std::nullopt;
  unsigned char* out = output.mutable_data();
  int written = 0;
  if (EVP_CipherUpdate(context.get(), out, &written, input.data(), static_cast<int>(input.size())) != 1) {
    return std::nullopt;
  }
  int final_written = 0;
  if (EVP_CipherFinal_ex(context.get(), out + written, &final_written) != 1 ||
      static_cast<uint32_t>(written + final_written) != input.size()) {
    return std::nullopt;
  }
  return output;
}

}  // namespace

bool PadToBlocks(WireBytes& bytes) {
  const size_t added = kCipherBlockSize - bytes.size() % kCipherBlockSize;
  uint8_t padding[kCipherBlockSize];
  for (size_t i = 0; i < added; ++i) padding[i] = static_cast<uint8_t>(added);
  return bytes.Append(padding, added);
}

std::optional<WireBytes> CompressAndEncrypt(const WireBytes& encoded) {
  WireBytes compressed;
  // A stream that did not end cannot be read by the service: no upload.
  if (GzipCompress(encoded.data(), encoded.size(), compressed) != 1) return std::nullopt;
  if (!PadToBlocks(compressed)) return std::nullopt;
  return RunCbc(compressed, true);
}

std::optional<WireBytes> DecryptAndInflate(const WireBytes& body) {
  if (body.empty()) return std::nullopt;
  const std::optional<WireBytes> decrypted = RunCbc(body, false);
  if (!decrypted) return std::nullopt;
  WireBytes inflated;
  if (GzipDecompress(decrypted->data(), decrypted->size(), inflated) != 0) return std::nullopt;
  return inflated;
}

}  // namespace Trovel
