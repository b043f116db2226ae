// Byte strings written as hexadecimal in the codec's tests, so an expected
// encoding reads like the wire and a mismatch prints as hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/wire/wire_bytes.h"

namespace Trovel::testing {

// "06 00 4C" -> the three bytes; blanks are ignored.
inline std::string Hex(std::string_view text) {
  std::string bytes;
  int high = -1;
  for (char c : text) {
    int nibble;
    if (c >= '0' && c <= '9') nibble = c - '0';
    else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    else continue;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<char>(high << 4 | nibble));
      high = -1;
    }
  }
  return bytes;
}

// The bytes as upper-case hex pairs separated by blanks.
inline std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

inline std::string ToHex(const WireBytes& bytes) { return ToHex(bytes.view()); }

}  // namespace Trovel::testing
