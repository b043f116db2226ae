#include "kits/cmdline/cmdline.h"

#include <gtest/gtest.h>

namespace {

cmdline::parser Parse(std::vector<std::wstring> args) {
  cmdline::parser p;
  p.add_int(L"mode", 0);
  p.add_int(L"app-install-mode", 0);
  p.add_uint64(L"force-channel", 0);
  p.add_text(L"app-id", L"");
  args.insert(args.begin(), L"installer.exe");
  p.parse(args);
  return p;
}

}  // namespace

TEST(Cmdline, SpellingsTable) {
  struct Case {
    std::vector<std::wstring> args;
    bool mode_given;
    int32_t mode;
  };
  const Case cases[] = {
      {{L"--mode=2"}, true, 2},
      {{L"--mode", L"2"}, true, 2},
      {{L"--mode=two"}, false, 0},
      {{L"--mode=2x"}, false, 0},
      {{L"--mode="}, false, 0},
      {{L"--mode"}, false, 0},                    // a name at the end has no value
      {{L"-mode=2"}, false, 0},                   // single dash
      {{L"mode=2"}, false, 0},
      {{L"--Mode=2"}, false, 0},                  // names are case-sensitive
      {{L"--mode=1", L"--mode=3"}, true, 3},      // the later value wins
      {{L"--mode=1", L"--mode=bad"}, true, 1},    // ... when it is readable
      {{L"--mode=-7"}, true, -7},
      {{L"--mode=2147483648"}, false, 0},
      {{L"--launch-proc-name", L"--mode=4"}, true, 4},  // unknown names take no value
  };
  for (const auto& c : cases) {
    const auto p = Parse(c.args);
    EXPECT_EQ(p.exist(L"mode"), c.mode_given) << testing::PrintToString(c.args);
    EXPECT_EQ(p.get_int(L"mode"), c.mode) << testing::PrintToString(c.args);
  }
}

TEST(Cmdline, ValueInNextArgumentIsTakenWhateverItLooksLike) {
  const auto p = Parse({L"--app-install-mode", L"--mode=1"});
  EXPECT_FALSE(p.exist(L"app-install-mode"));
  EXPECT_FALSE(p.exist(L"mode"));
  const auto q = Parse({L"--app-id", L"--mode=1"});
  EXPECT_EQ(q.get_text(L"app-id"), L"--mode=1");
}

TEST(Cmdline, TextValuesKeepEverythingAfterTheFirstEquals) {
  const auto p = Parse({L"--app-id=a=b=c"});
  EXPECT_TRUE(p.exist(L"app-id"));
  EXPECT_EQ(p.get_text(L"app-id"), L"a=b=c");
  EXPECT_TRUE(Parse({L"--app-id="}).exist(L"app-id"));
}

TEST(Cmdline, UnsignedSixtyFourBitRange) {
  EXPECT_EQ(Parse({L"--force-channel=18446744073709551615"}).get_uint64(L"force-channel"), 18446744073709551615ull);
  EXPECT_FALSE(Parse({L"--force-channel=18446744073709551616"}).exist(L"force-channel"));
  EXPECT_FALSE(Parse({L"--force-channel=-1"}).exist(L"force-channel"));
}
