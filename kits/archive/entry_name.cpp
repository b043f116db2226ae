#include "kits/archive/entry_name.h"

#include <algorithm>

namespace archive {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Windows trims trailing dots and blanks from path components, so ". ." or
// "..." could end up meaning ".." to a later reader of the path.
bool IsDotsAndBlanksOnly(std::wstring_view component) {
  return std::all_of(component.begin(), component.end(), [](wchar_t c) { return c == L'.' || c == L' '; });
}

}  // namespace

std::optional<std::wstring> SafeEntryPath(std::wstring_view name) {
  if (name.empty() || IsSeparator(name.front())) return std::nullopt;
  for (wchar_t c : name) {
    if (c == L':' || c < 0x20) return std::nullopt;
  }
  std::wstring path;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::wstring_view component = name.substr(start, end - start);
    if (!component.empty() && component != L".") {
      if (IsDotsAndBlanksOnly(component)) return std::nullopt;
      if (!path.empty()) path += L'\\';
      path += component;
    }
    start = end + 1;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace archive
