#include "foundation/places/whole_path_form.h"

#include <windows.h>

#include <vector>

namespace {

// The whole text a sizing call of GetFullPathNameW or GetLongPathNameW asks
// for; empty when it fails.
template <typename Call>
std::wstring AskForText(Call call) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length);
  }
}

std::wstring FullPath(const std::wstring& path) {
  return AskForText(
      [&path](wchar_t* buffer, DWORD size) { return GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
}

std::wstring LongPath(const std::wstring& path) {
  return AskForText([&path](wchar_t* buffer, DWORD size) { return GetLongPathNameW(path.c_str(), buffer, size); });
}

// The length of the drive's root, "C:\" or "\\?\C:\"; 0 for a path on no
// drive letter, which keeps the names it has.
size_t DriveRootLength(const std::wstring& full) {
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return 3;
  if (full.size() >= 7 && full.starts_with(L"\\\\?\\") && full[5] == L':' && full[6] == L'\\') return 7;
  return 0;
}

}  // namespace

std::wstring WholePathForm(std::wstring_view path) {
  std::wstring given(path);
  if (given.empty() || given.find(L'\0') != std::wstring::npos) return {};
  std::wstring full = FullPath(given);
  if (full.empty()) return {};
  // The longest leading part that exists takes its long names; what follows
  // it does not exist yet and stays as written.
  const size_t root = DriveRootLength(full);
  if (root == 0) return full;
  std::wstring existing = full;
  while (existing.size() > root && existing.back() == L'\\') existing.pop_back();
  std::wstring rest;
  while (existing.size() > root) {
    if (const std::wstring long_form = LongPath(existing); !long_form.empty()) {
      return rest.empty() ? long_form : long_form + (long_form.ends_with(L'\\') ? L"" : L"\\") + rest;
    }
    const size_t slash = existing.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 <= root) break;
    rest = existing.substr(slash + 1) + (rest.empty() ? L"" : L"\\" + rest);
    existing.resize(slash);
  }
  return full;
}
