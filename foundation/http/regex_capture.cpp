#include "foundation/http/regex_capture.h"

#include <cwctype>
#include <optional>
#include <utility>

namespace {

wchar_t Fold(wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); }

struct Item {
  enum class Kind { kLiteral, kAny, kClass, kGroupStart, kGroupEnd };
  Kind kind = Kind::kLiteral;
  wchar_t literal = 0;
  std::vector<std::pair<wchar_t, wchar_t>> ranges;
  bool negated = false;
  int min = 1;
  int max = 1;  // -1: no upper bound

  bool Matches(wchar_t c) const {
    switch (kind) {
      case Kind::kLiteral:
        return Fold(c) == Fold(literal);
      case Kind::kAny:
        return true;
      case Kind::kClass: {
        bool in = false;
        for (const auto& [low, high] : ranges) {
          if ((c >= low && c <= high) || (Fold(c) >= Fold(low) && Fold(c) <= Fold(high))) {
            in = true;
            break;
          }
        }
        return in != negated;
      }
      default:
        return false;
    }
  }
};

std::optional<std::vector<Item>> Parse(std::wstring_view pattern) {
  std::vector<Item> items;
  int open_groups = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const wchar_t c = pattern[i];
    Item item;
    if (c == L'{') {
      if (open_groups++ > 0) return std::nullopt;
      item.kind = Item::Kind::kGroupStart;
      items.push_back(item);
      continue;
    }
    if (c == L'}') {
      if (open_groups-- != 1) return std::nullopt;
      item.kind = Item::Kind::kGroupEnd;
      items.push_back(item);
      continue;
    }
    if (c == L'+' || c == L'*' || c == L'?') {
      if (items.empty()) return std::nullopt;
      Item& last = items.back();
      if (last.kind == Item::Kind::kGroupStart || last.kind == Item::Kind::kGroupEnd) return std::nullopt;
      if (last.min != 1 || last.max != 1) return std::nullopt;
      last.min = c == L'+' ? 1 : 0;
      last.max = c == L'?' ? 1 : -1;
      continue;
    }
    if (c == L'\\') {
      if (++i == pattern.size()) return std::nullopt;
      item.literal = pattern[i];
    } else if (c == L'.') {
      item.kind = Item::Kind::kAny;
    } else if (c == L'[') {
      item.kind = Item::Kind::kClass;
      ++i;
      if (i < pattern.size() && pattern[i] == L'^') {
        item.negated = true;
        ++i;
      }
      bool closed = false;
      while (i < pattern.size()) {
        wchar_t low = pattern[i];
        if (low == L']') {
          closed = true;
          break;
        }
        if (low == L'\\') {
          if (++i == pattern.size()) return std::nullopt;
          low = pattern[i];
        }
        wchar_t high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == L'-' && pattern[i + 2] != L']') {
          i += 2;
          high = pattern[i];
          if (high == L'\\') {
            if (++i == pattern.size()) return std::nullopt;
            high = pattern[i];
          }
          if (high < low) return std::nullopt;
        }
        item.ranges.emplace_back(low, high);
        ++i;
      }
      if (!closed || item.ranges.empty()) return std::nullopt;
    } else if (c == L']' || c == L'(' || c == L')' || c == L'|') {
      return std::nullopt;  // not part of the supported syntax
    } else {
      item.literal = c;
    }
    items.push_back(std::move(item));
  }
  if (open_groups != 0) return std::nullopt;
  return items;
}

struct Matcher {
  const std::vector<Item>& items;
  std::wstring_view text;
  size_t group_start = std::wstring_view::npos;
  size_t group_end = std::wstring_view::npos;

  // Returns the end of a match of items[index..] at position, if any. The
  // recursion depth is bounded by the number of pattern items.
  std::optional<size_t> Match(size_t index, size_t position) {
    if (index == items.size()) return position;
    const Item& item = items[index];
    if (item.kind == Item::Kind::kGroupStart || item.kind == Item::Kind::kGroupEnd) {
      size_t& mark = item.kind == Item::Kind::kGroupStart ? group_start : group_end;
      const size_t saved = mark;
      mark = position;
      if (auto end = Match(index + 1, position)) return end;
      mark = saved;
      return std::nullopt;
    }
    size_t count = 0;
    while (position + count < text.size() && (item.max < 0 || count < static_cast<size_t>(item.max)) &&
           item.Matches(text[position + count])) {
      ++count;
    }
    for (size_t taken = count + 1; taken-- > static_cast<size_t>(item.min);) {
      if (auto end = Match(index + 1, position + taken)) return end;
    }
    return std::nullopt;
  }
};

bool EqualFolded(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

}  // namespace

bool AtlRegexCapture(std::wstring_view pattern, std::wstring_view text, std::vector<std::wstring>& captures) {
  captures.clear();
  if (pattern.empty() || text.empty()) return false;
  const auto items = Parse(pattern);
  if (!items) return false;

  size_t position = 0;
  while (position <= text.size()) {
    Matcher matcher{*items, text};
    const auto end = matcher.Match(0, position);
    if (!end) {
      ++position;
      continue;
    }
    if (matcher.group_start != std::wstring_view::npos && matcher.group_end != std::wstring_view::npos) {
      const std::wstring_view capture = text.substr(matcher.group_start, matcher.group_end - matcher.group_start);
      bool seen = false;
      for (const auto& earlier : captures) seen = seen || EqualFolded(earlier, capture);
      if (!seen) captures.emplace_back(capture);
    }
    position = *end > position ? *end : position + 1;
  }
  return true;
}
