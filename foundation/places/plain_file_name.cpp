/*
 * Decides whether a text from outside may be a single entry name. IsPlainFileName refuses empty
 * and dot names, control and forbidden characters, and a trailing dot or blank. It then passes the
 * rest to IsDeviceName, which compares the part before the first dot, with trailing blanks cut and
 * ASCII letters upper-cased, against the reserved device names.
 */
#include "foundation/places/plain_file_name.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// In upper case; Windows also counts the superscript digits one to three.
constexpr std::array<std::wstring_view, 32> kDeviceNames = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"CONIN$", L"CONOUT$", L"COM0",   L"COM1",   L"COM2", L"COM3", L"COM4",
    L"COM5", L"COM6", L"COM7", L"COM8", L"COM9",   L"COM\u00B9", L"COM\u00B2", L"COM\u00B3", L"LPT0", L"LPT1", L"LPT2",
    L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7",   L"LPT8",   L"LPT9",   L"LPT\u00B9", L"LPT\u00B2", L"LPT\u00B3"};

bool IsDeviceName(std::wstring_view name) {
  std::wstring stem(name.substr(0, name.find(L'.')));
  // Example: "com1 .txt" gives the stem "com1 ", then "com1", then "COM1", which is found. An
  // all-blank stem yields npos, plus one is 0, so the whole stem is erased.
  stem.erase(stem.find_last_not_of(L' ') + 1);
  std::transform(stem.begin(), stem.end(), stem.begin(), [](wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  });
  return std::find(kDeviceNames.begin(), kDeviceNames.end(), stem) != kDeviceNames.end();
}

}  // namespace

bool IsPlainFileName(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (const wchar_t c : name) {
    if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) return false;
  }
  if (name.back() == L'.' || name.back() == L' ') return false;
  return !IsDeviceName(name);
}
