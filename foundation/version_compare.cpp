#include "foundation/version_compare.h"

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <optional>

namespace {

// As the standard library reads an unsigned number: leading blanks and a sign
// allowed, anything after the leading digits ignored; no value for a part
// without digits or out of range.
std::optional<uint64_t> PartNumber(const std::wstring& part) {
  if (part.empty()) return std::nullopt;
  const wchar_t* begin = part.c_str();
  wchar_t* end = nullptr;
  errno = 0;
  const unsigned long long value = std::wcstoull(begin, &end, 10);
  if (end == begin || errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::wstring> SplitString(std::wstring_view text, std::wstring_view separator) {
  std::vector<std::wstring> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    const size_t found = separator.empty() ? std::wstring_view::npos : text.find(separator, start);
    if (found == std::wstring_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, found - start));
    start = found + separator.size();
  }
}

int CompareVersion(std::wstring_view a, std::wstring_view b) {
  const std::vector<std::wstring> a_parts = SplitString(a, L".");
  const std::vector<std::wstring> b_parts = SplitString(b, L".");
  for (size_t i = 0; i < a_parts.size(); ++i) {
    const std::optional<uint64_t> a_number = PartNumber(a_parts[i]);
    // A part b does not have cannot be compared: it counts as not a number.
    const std::optional<uint64_t> b_number = i < b_parts.size() ? PartNumber(b_parts[i]) : std::nullopt;
    if (a_number && b_number) {
      if (*a_number != *b_number) return *a_number > *b_number ? 1 : -1;
    } else if (a_number || b_number) {
      return a_number ? 1 : -1;
    }
  }
  return 0;
}

bool IsPlainVersion(std::wstring_view text) {
  constexpr size_t kMaxGroups = 4;
  size_t groups = 0;
  for (const std::wstring& group : SplitString(text, L".")) {
    if (++groups > kMaxGroups || group.empty() ||
        group.find_first_not_of(L"0123456789") != std::wstring::npos) {
      return false;
    }
  }
  return groups > 0;
}
