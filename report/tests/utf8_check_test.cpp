// The UTF-8 check of parameter values: what counts as valid, and what an
// invalid value becomes when read in the Western European code page.
#include <gtest/gtest.h>

#include <string>

#include "report/params/utf8_check.h"

namespace Trovel {
namespace {

using namespace std::string_literals;

constexpr unsigned kWesternEuropean = 1252;

TEST(Utf8Check, ValidityRule) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"a\0b"s, true},                  // a zero byte is a character
      {"\xC0\x80", true},               // lead bytes C0 and C1 are accepted
      {"\xC3\xA9t\xC3\xA9", true},      // été
      {"\xE2\x82\xAC", true},           // €
      {"\xF0\x9F\x98\x80", true},       // four bytes
      {"\xF4\x8F\xBF\xBF", true},       // the last code point
      {"\xED\x9F\xBF", true},           // just below the surrogates
      {"\xED\xA0\x80", false},          // an encoded surrogate
      {"\xE0\x9F\xBF", false},          // overlong three bytes
      {"\xF0\x8F\xBF\xBF", false},      // overlong four bytes
      {"\xF4\x90\x80\x80", false},      // beyond U+10FFFF
      {"\x80", false},                  // a lone continuation byte
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"a\xE2\x82", false},             // cut by the end
      {"\xC3", false},
      {"\xC3t", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(Utf8Check, InvalidValuesAreReadInTheAnsiCodePage) {
  const struct {
    std::string value;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"a\0b"s, "a\0b"s},                                              // valid: unchanged
      {"\xC0\x80", "\xC0\x80"},                                        // valid: unchanged
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},                              // été in 1252
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                // í, no-break space, €
      {"a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},                          // a cut sequence: â and ‚
      {"\x80", "\xE2\x82\xAC"},                                        // one byte, three back
      {"\x80\x80\x80\x80", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},  // none cut for room
      {"\xE9\0x"s, "\xC3\xA9"},                                        // up to the first zero
      {"\0\x80"s, kInvalidUtf8Text},                                   // nothing left
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckUtf8InCodePage(c.value, kWesternEuropean), c.expected) << testing::PrintToString(c.value);
  }
}

TEST(Utf8Check, ValidValuesPassInAnyCodePage) {
  const std::string valid = "\xE6\xB5\x8B\xE8\xAF\x95 \xC3\xA9t\xC3\xA9";
  EXPECT_EQ(CheckUtf8(valid), valid);
  EXPECT_TRUE(IsValidUtf8(CheckUtf8("\xE9t\xE9\x81\x8D")));
}

}  // namespace
}  // namespace Trovel
