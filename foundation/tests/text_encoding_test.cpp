#include "foundation/text_encoding.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

TEST(TextEncoding, UrlEncodeKeepsUnreservedAndEncodesTheRestByByte) {
  struct Case { std::string input, expected; };
  const Case cases[] = {
      {"", ""},
      {"a b+c/\xC3\xBC", "a%20b%2Bc%2F%C3%BC"},
      {"-._~", "-._~"},
      {"*'()", "%2A%27%28%29"},
      {"AZaz09", "AZaz09"},
      {std::string("\x00\x0A%", 3), "%00%0A%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.input), c.expected) << c.input;
}

TEST(TextEncoding, HexEncodeIsUpperCaseTwoDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
  EXPECT_EQ(HexEncode(std::span<const unsigned char>(bytes)), "00ABFF");
  EXPECT_EQ(HexEncode(std::string_view("")), "");
}

TEST(TextEncoding, Utf8AndWideRoundTripIncludingSupplementaryPlanes) {
  const std::wstring samples[] = {L"", L"plain", L"\u00FC\u4E2D\u6587", L"\U0001F600 emoji", L"C:\\Program Files\\A"};
  for (const auto& sample : samples) EXPECT_EQ(Utf8ToWide(WideToUtf8(sample)), sample);
  EXPECT_EQ(WideToUtf8(L"\u00FC"), "\xC3\xBC");
  EXPECT_EQ(Utf8ToWide("\xE4\xB8\xAD"), L"\u4E2D");
}

TEST(TextEncoding, InvalidUtf8IsReplacedNotRejected) {
  EXPECT_FALSE(Utf8ToWide("a\xFF" "b").empty());
}

TEST(TextEncoding, WideToAnsiKeepsAscii) { EXPECT_EQ(WideToAnsi(L"abc 123"), "abc 123"); }

TEST(TextEncoding, AnsiToWideReadsTheAnsiCodePage) {
  EXPECT_EQ(AnsiToWide("abc 123"), L"abc 123");
  EXPECT_EQ(AnsiToWide(""), L"");
  if (GetACP() != 1252) GTEST_SKIP() << "written for the Western European code page, not " << GetACP();
  EXPECT_EQ(AnsiToWide("caf\xE9 \x80"), L"caf\u00E9 \u20AC");
}

TEST(TextEncoding, GuidTextIsThirtySixUpperCaseCharactersAndFresh) {
  const std::regex shape("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
  const std::string first = CreateGuidString();
  const std::string second = CreateGuidString();
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  EXPECT_TRUE(std::regex_match(second, shape)) << second;
  EXPECT_NE(first, second);
}
