/*
 * Runs the skin attribute parsers on the accepted forms and on malformed input that must give no
 * value.
 */
#include "kits/ui/attribute_values.h"

#include <gtest/gtest.h>

namespace DuiLib {
namespace {

TEST(AttributeValuesTest, ReadsTheColourFormsOfTheSkin) {
  // Colours take a #, 0x or 0X prefix or none, and either eight hex digits or six that get an
  // opaque alpha; outer spaces are trimmed. Wrong lengths, non-hex digits, signs and inner spaces
  // are refused.
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"#ff0080ff", 0xFF0080FF},  {"0xff262626", 0xFF262626}, {"ff4d4d4d", 0xFF4D4D4D},
      {"#ffA9A9A9", 0xFFA9A9A9},  {"0XFFFFFFFF", 0xFFFFFFFF}, {"#00000000", 0x00000000},
      {"#858585", 0xFF858585},    {" #ff333333 ", 0xFF333333}, {"", std::nullopt},
      {"#", std::nullopt},        {"#ff00", std::nullopt},     {"#ff0080ffff", std::nullopt},
      {"#gg0080ff", std::nullopt}, {"-1", std::nullopt},       {"#ff00 80f", std::nullopt},
  };
  for (const auto& [text, colour] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseColour(text), colour);
  }
}

TEST(AttributeValuesTest, ReadsRectanglesSizesNumbersAndFlags) {
  const auto padding = ParseRect("251,-112,0,0");
  ASSERT_TRUE(padding);
  EXPECT_EQ(padding->left, 251);
  EXPECT_EQ(padding->top, -112);
  EXPECT_EQ(padding->right, 0);
  EXPECT_EQ(padding->bottom, 0);
  // A rectangle needs exactly four comma-separated integers; negatives are allowed, but an empty
  // field is not.
  for (const char* bad : {"1,2,3", "1,2,3,4,5", "1,,3,4", "a,b,c,d", ""}) EXPECT_FALSE(ParseRect(bad)) << bad;

  const auto size = ParseSize("664,480");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->cx, 664);
  EXPECT_EQ(size->cy, 480);
  EXPECT_FALSE(ParseSize("664"));
  EXPECT_FALSE(ParseSize("664,480,1"));

  EXPECT_EQ(ParseInt("-7"), -7);
  EXPECT_FALSE(ParseInt("7px"));
  // Flags accept only "true" and "false"; digits are refused.
  EXPECT_EQ(ParseBool("true"), true);
  EXPECT_EQ(ParseBool("false"), false);
  EXPECT_FALSE(ParseBool("1"));
}

}  // namespace
}  // namespace DuiLib
