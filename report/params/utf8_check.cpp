#include "report/params/utf8_check.h"

#include <windows.h>

#include <cstdint>

#include "report/utils/text_conversion.h"

namespace Trovel {
namespace {

bool InRange(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

// The bytes of `value` and its terminating zero read in `code_page`, as
// UTF-8. The conversions size their own buffers: one ANSI byte can need
// three UTF-8 bytes.
std::string ConvertFromCodePage(const std::string& value, unsigned code_page) {
  const std::string utf8 = FromWide(ToWide(std::string_view(value.c_str(), value.size() + 1), code_page), CP_UTF8);
  return utf8.substr(0, utf8.find('\0'));
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const uint8_t lead = bytes[i];
    size_t extra;
    uint8_t second_low = 0x80;
    uint8_t second_high = 0xBF;
    if (lead <= 0x7F) {
      extra = 0;
    } else if (InRange(lead, 0xC0, 0xDF)) {
      extra = 1;
    } else if (lead == 0xE0) {
      extra = 2;
      second_low = 0xA0;
    } else if (InRange(lead, 0xE1, 0xEC) || InRange(lead, 0xEE, 0xEF)) {
      extra = 2;
    } else if (lead == 0xED) {
      extra = 2;
      second_high = 0x9F;
    } else if (lead == 0xF0) {
      extra = 3;
      second_low = 0x90;
    } else if (InRange(lead, 0xF1, 0xF3)) {
      extra = 3;
    } else if (lead == 0xF4) {
      extra = 3;
      second_high = 0x8F;
    } else {
      return false;  // a lone continuation byte, or F5-FF
    }
    if (size - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t byte = bytes[i + k];
      if (k == 1 ? !InRange(byte, second_low, second_high) : !InRange(byte, 0x80, 0xBF)) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string CheckUtf8(const std::string& value) { return CheckUtf8InCodePage(value, CP_ACP); }

std::string CheckUtf8InCodePage(const std::string& value, unsigned code_page) {
  if (value.empty() || IsValidUtf8(value)) return value;
  std::string converted = ConvertFromCodePage(value, code_page);
  if (!converted.empty() && IsValidUtf8(converted)) return converted;
  return kInvalidUtf8Text;
}

}  // namespace Trovel
