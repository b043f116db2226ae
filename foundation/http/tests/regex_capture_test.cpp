#include "foundation/http/regex_capture.h"

#include <gtest/gtest.h>

TEST(AtlRegexCapture, CollectsDistinctFirstGroupsOfEveryMatch) {
  struct Case {
    std::wstring pattern;
    std::wstring text;
    std::vector<std::wstring> expected;
  };
  const std::wstring charset = L"charset={[A-Za-z0-9\\-_]+}";
  const Case cases[] = {
      {charset, L"Content-Type: text/html; CharSet=GBK\r\n", {L"GBK"}},
      {charset, L"charset=utf-8; CHARSET=UTF-8; charset=gb_2312;", {L"utf-8", L"gb_2312"}},
      {charset, L"Content-Type: text/plain\r\n", {}},
      {L"Content-Length: {[0-9]+}", L"HTTP/1.1 200 OK\r\ncontent-length: 200\r\n", {L"200"}},
      {L"a{b+}c", L"abbbc abc xbc", {L"bbb", L"b"}},
      {L"{[a-z]+}z", L"abcz", {L"abc"}},
      {L"x{.*}y", L"x12yy", {L"12y"}},
      {L"{[^;]+};", L"ab;cd;", {L"ab", L"cd"}},
      {L"\\{{[0-9]?}\\}", L"{} {7}", {L"", L"7"}},
      {L"no group", L"no group here", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
    std::vector<std::wstring> captures{L"stale"};
    EXPECT_TRUE(AtlRegexCapture(c.pattern, c.text, captures));
    EXPECT_EQ(captures, c.expected);
  }
}

TEST(AtlRegexCapture, RefusesEmptyInputsAndPatternsItCannotParse) {
  const std::wstring bad[] = {L"", L"{abc", L"abc}", L"{a{b}}", L"[a-", L"[]", L"+a", L"a++", L"(a)", L"a|b",
                              L"[z-a]", L"abc\\"};
  for (const auto& pattern : bad) {
    std::vector<std::wstring> captures{L"stale"};
    EXPECT_FALSE(AtlRegexCapture(pattern, L"some text", captures)) << std::string(pattern.begin(), pattern.end());
    EXPECT_TRUE(captures.empty());
  }
  std::vector<std::wstring> captures;
  EXPECT_FALSE(AtlRegexCapture(L"a", L"", captures));
}

TEST(AtlRegexCapture, LongHeaderValueDoesNotExhaustTheStack) {
  const std::wstring value(2'000'000, L'a');
  std::vector<std::wstring> captures;
  ASSERT_TRUE(AtlRegexCapture(L"charset={[A-Za-z0-9\\-_]+}", L"charset=" + value + L"\r\n", captures));
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0].size(), value.size());
}
