#include "foundation/text_encoding.h"

#include <windows.h>
#include <objbase.h>

#include <climits>

#include <fmt/format.h>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string WideToCodePage(std::wstring_view text, UINT code_page) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string result(static_cast<size_t>(needed), '\0');
  const int written =
      WideCharToMultiByte(code_page, 0, text.data(), length, result.data(), needed, nullptr, nullptr);
  result.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return result;
}

std::wstring CodePageToWide(std::string_view text, UINT code_page) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring result(static_cast<size_t>(needed), L'\0');
  const int written = MultiByteToWideChar(code_page, 0, text.data(), length, result.data(), needed);
  result.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return result;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) { return CodePageToWide(text, CP_UTF8); }

std::string WideToUtf8(std::wstring_view text) { return WideToCodePage(text, CP_UTF8); }

std::string WideToAnsi(std::wstring_view text) { return WideToCodePage(text, CP_ACP); }

std::wstring AnsiToWide(std::string_view text) { return CodePageToWide(text, CP_ACP); }

std::string HexEncode(std::span<const unsigned char> bytes) {
  std::string result;
  result.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    result.push_back(kHexDigits[byte >> 4]);
    result.push_back(kHexDigits[byte & 0x0F]);
  }
  return result;
}

std::string HexEncode(std::string_view bytes) {
  return HexEncode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::string UrlEncode(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      result.push_back(c);
    } else {
      result.push_back('%');
      result.push_back(kHexDigits[byte >> 4]);
      result.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return result;
}

std::string CreateGuidString() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) guid = GUID{};
  return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                     guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                     guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}
