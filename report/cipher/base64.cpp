#include "report/cipher/base64.h"

#include <cstdint>

namespace Trovel {

std::string Base64Encode(const void* bytes, size_t length) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  std::string out;
  if (!in || length == 0) return out;
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(group >> shift) & 0x3F];
  }
  const size_t rest = length - i;
  if (rest > 0) {
    const uint32_t group = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    out += kBase64Alphabet[(group >> 18) & 0x3F];
    out += kBase64Alphabet[(group >> 12) & 0x3F];
    out += rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

}  // namespace Trovel
