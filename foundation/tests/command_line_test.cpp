#include "command_line.h"
#include "text_encoding.h"

#include <gtest/gtest.h>

TEST(CommandLine, QuoteArgumentEscapesBackslashesThenQuotes) {
  struct Case { std::string value; std::wstring expected; };
  const Case cases[] = {
      {"", L"\"\" "},
      {"a\"b", L"\"a\\\"b\" "},
      {"x\\\"y", L"\"x\\\\\\\"y\" "},  // backslash before a quote: three backslashes
      {"C:\\Program Files\\A", L"\"C:\\\\Program Files\\\\A\" "},
      {"\xE4\xB8\xAD", L"\"\u4E2D\" "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteArgument(c.value), c.expected);
    EXPECT_EQ(QuoteArgumentW(Utf8ToWide(c.value)), c.expected);
  }
  EXPECT_EQ(QuoteArgumentW(L"C:\\A \"q\""), L"\"C:\\\\A \\\"q\\\"\" ");
}

TEST(CommandLine, BuildsOptionsInNameOrderWithEveryValueQuoted) {
  OptionMap options;
  options["mode"] = "";
  options["from"] = "pin";
  EXPECT_EQ(BuildCommandLine(options), L"--from \"pin\" --mode \"\" ");
  EXPECT_EQ(BuildCommandLine({}), L"");
  EXPECT_EQ(BuildCommandLineW({{L"z", L"1"}, {L"a", L"x y"}}), L"--a \"x y\" --z \"1\" ");
}

TEST(CommandLine, ReplaceAllNeverRescansInsertedText) {
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", ""), "abc");
  EXPECT_EQ(ReplaceAllW(L"\\\\", L"\\", L"\\\\"), L"\\\\\\\\");
}
