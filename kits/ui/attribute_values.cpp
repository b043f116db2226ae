/*
 * Turns the text forms of layout attributes into values. Each parser trims spaces and tabs and
 * returns nullopt on any malformed input. ParseRect and ParseSize share ParseInts, which splits
 * the text at commas and parses each piece with ParseInt.
 */
#include "kits/ui/attribute_values.h"

#include <charconv>
#include <vector>

#include "foundation/trim.h"

namespace DuiLib {
namespace {

// Exactly `count` comma-separated integers.
std::optional<std::vector<int>> ParseInts(std::string_view text, size_t count) {
  std::vector<int> values;
  for (;;) {
    const size_t comma = text.find(',');
    const auto value = ParseInt(text.substr(0, comma));
    // Checking the count before the push refuses extra pieces: with count 2, "1,2,3" parses a
    // third value and fails here. An empty piece, as in "1,,2", fails ParseInt.
    if (!value || values.size() == count) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Catches too few pieces, such as "1,2" when four are wanted.
  if (values.size() != count) return std::nullopt;
  return values;
}

}  // namespace

std::optional<uint32_t> ParseColour(std::string_view text) {
  text = TrimSpacesAndTabs(text);
  if (text.starts_with('#')) {
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  }
  // The length is checked after the prefix is removed, so "#FF8000" passes with six digits and
  // "#FFF" fails.
  if (text.size() != 8 && text.size() != 6) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Six digits get an opaque alpha: "FF8000" gives 0xFFFF8000. Eight digits are used exactly as
  // written.
  return text.size() == 6 ? (0xFF000000u | value) : value;
}

std::optional<int> ParseInt(std::string_view text) {
  text = TrimSpacesAndTabs(text);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<RECT> ParseRect(std::string_view text) {
  const auto values = ParseInts(text, 4);
  if (!values) return std::nullopt;
  return RECT{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

std::optional<SIZE> ParseSize(std::string_view text) {
  const auto values = ParseInts(text, 2);
  if (!values) return std::nullopt;
  return SIZE{(*values)[0], (*values)[1]};
}

std::optional<bool> ParseBool(std::string_view text) {
  text = TrimSpacesAndTabs(text);
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

}  // namespace DuiLib
