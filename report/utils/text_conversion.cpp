/*
 * Converts whole texts between a code page and UTF-16 with the Win32 conversion calls, each in two
 * passes: the first learns the length and the second writes it. The four named helpers fix the
 * code page at UTF-8 or ANSI.
 */
#include "report/utils/text_conversion.h"

#include <windows.h>

#include <climits>

namespace Trovel {

std::wstring ToWide(std::string_view text, unsigned code_page) {
  // The Win32 calls take an int length, so a longer text is refused rather than cut.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  const int written = MultiByteToWideChar(code_page, 0, text.data(), length, wide.data(), needed);
  // A second pass that fails or writes fewer units keeps only what it wrote, possibly nothing.
  wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return wide;
}

std::string FromWide(std::wstring_view text, unsigned code_page) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<size_t>(needed), '\0');
  const int written = WideCharToMultiByte(code_page, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  narrow.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return narrow;
}

std::wstring Utf8ToWide(std::string_view text) { return ToWide(text, CP_UTF8); }
std::string WideToUtf8(std::wstring_view text) { return FromWide(text, CP_UTF8); }
std::wstring AnsiToWide(std::string_view text) { return ToWide(text, CP_ACP); }
std::string WideToAnsi(std::wstring_view text) { return FromWide(text, CP_ACP); }

}  // namespace Trovel
