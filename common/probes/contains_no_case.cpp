#include "common/probes/contains_no_case.h"

#include <algorithm>

namespace {

template <typename Char>
Char LowerAsciiLetter(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
bool Contains(std::basic_string_view<Char> text, std::basic_string_view<Char> part) {
  const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                 [](Char a, Char b) { return LowerAsciiLetter(a) == LowerAsciiLetter(b); });
  return found != text.end() || part.empty();
}

}  // namespace

bool ContainsNoCase(std::wstring_view text, std::wstring_view part) { return Contains(text, part); }

bool ContainsNoCase(std::string_view text, std::string_view part) { return Contains(text, part); }
