#include "foundation/version_compare.h"

#include <gtest/gtest.h>

TEST(VersionCompare, PartsCompareAsNumbersUpToTheFirstVersionsLength) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  };
  const Case cases[] = {
      {L"3.0.91.0", L"3.0.91.0", 0},
      {L"3.0.91.0", L"3.0.87.0", 1},
      {L"3.0.87.0", L"3.0.91.0", -1},
      {L"3.0.100.0", L"3.0.91.0", 1},  // numbers, not text
      {L"10.0.0.0", L"9.9.9.9", 1},
      {L"x.0.0.0", L"3.0.0.0", -1},    // not a number loses
      {L"3.0.0.0", L"x.0.0.0", 1},
      {L"x.1", L"y.0", 1},             // two non-numbers do not decide
      {L"", L"3.0.91.0", 0},
      {L"3.0", L"3.0.91.0", 0},        // only a's parts are compared
      {L"3.0.91.0", L"3.0", 1},        // b has no third part: not comparable
      {L"3.0.0.0", L"3.0", 1},
      {L"3.0..0", L"3.0.1.0", -1},     // an empty part is not a number
      {L"3.07abc.0", L"3.7.0", 0},     // digits lead, the rest is ignored
      {L" 3.+1", L"3.1", 0},           // leading blanks and a sign
      {L"99999999999999999999", L"1", -1},  // out of range
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersion(c.a, c.b), c.expected) << c.a << L" vs " << c.b;
}

TEST(VersionCompare, SplitKeepsEmptyParts) {
  using Parts = std::vector<std::wstring>;
  EXPECT_EQ(SplitString(L"", L"."), Parts{});
  EXPECT_EQ(SplitString(L"a", L"."), Parts{L"a"});
  EXPECT_EQ(SplitString(L"a..b.", L"."), (Parts{L"a", L"", L"b", L""}));
  EXPECT_EQ(SplitString(L"a::b", L"::"), (Parts{L"a", L"b"}));
  EXPECT_EQ(SplitString(L"a.b", L""), Parts{L"a.b"});
}
