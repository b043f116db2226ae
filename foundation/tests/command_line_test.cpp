#include "foundation/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "foundation/text_encoding.h"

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

TEST(CommandLine, QuoteForArgvSurvivesTheSystemSplitter) {
  const std::wstring arguments[] = {
      L"--mode=2",
      L"",
      L"C:\\Program Files\\Kro\\",
      L"{\"a\":\"b c\",\"d\":\"e\\\\\"}",
      L"trailing\\\\",
      L"tab\there",
      L"\u4E2D \u6587",
  };
  std::wstring command_line = L"prog.exe";
  for (const auto& argument : arguments) command_line += L" " + QuoteForArgv(argument);
  int count = 0;
  HLOCAL memory = CommandLineToArgvW(command_line.c_str(), &count);
  ASSERT_NE(memory, nullptr);
  auto* argv = static_cast<wchar_t**>(memory);
  ASSERT_EQ(count, static_cast<int>(std::size(arguments)) + 1);
  for (size_t i = 0; i < std::size(arguments); ++i) EXPECT_EQ(argv[i + 1], arguments[i]) << i;
  LocalFree(memory);
  EXPECT_EQ(QuoteForArgv(L"--mode=2"), L"--mode=2") << "plain arguments stay bare";
}
