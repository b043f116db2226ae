// One session key per process: the probe program's threads all ask for the
// key at its first use, and two processes make two different keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "report/tests/fixture_key.h"
#include "tests/support/process_runner.h"

namespace {

struct ProbeKey {
  std::string text;
  std::string wrapped;
};

ProbeKey RunProbe(const std::wstring& name) {
  const auto folder = test_support::MakeTempFolder(L"trovel-session-key");
  const auto output = folder / name;
  const auto probe = test_support::ExeFolder() / L"session_key_probe.exe";
  const auto result = test_support::RunChild(L"\"" + probe.wstring() + L"\" \"" + output.wstring() + L"\"");
  EXPECT_TRUE(result.started && result.finished);
  EXPECT_EQ(result.exit_code, 0u) << "the probe's threads saw different keys";
  const std::string line = test_support::ReadFileBytes(output);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return {};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

TEST(SessionKeyProcess, ThreadsShareOneKeyAndProcessesHaveTheirOwn) {
  const ProbeKey first = RunProbe(L"first.txt");
  const ProbeKey second = RunProbe(L"second.txt");
  for (const ProbeKey* key : {&first, &second}) {
    EXPECT_TRUE(std::regex_match(key->text, std::regex("[0-9A-F]{16}"))) << key->text;
    EXPECT_EQ(key->wrapped.size(), 172u);
    EXPECT_EQ(Trovel::testing::UnwrapWithFixtureKey(key->wrapped), key->text);
  }
  EXPECT_NE(first.text, second.text);
}

}  // namespace
