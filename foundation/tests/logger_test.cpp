#include "foundation/logger.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace {

const std::string kRule(65, '=');

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the sample writer `runs` times with its temporary folder in `tmp`.
void RunWriter(const std::filesystem::path& tmp, const std::wstring& name, int runs, const std::wstring& mode = L"") {
  for (int i = 0; i < runs; ++i) {
    const auto result = test_support::RunChild(
        L"\"" + (test_support::ExeFolder() / L"log_writer.exe").wstring() + L"\" " + name + L" " + mode,
        {{L"TMP", tmp.wstring()}, {L"TEMP", tmp.wstring()}});
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exit_code, 0u);
  }
}

}  // namespace

TEST(Logger, TimePrefixTable) {
  struct Case { int month, day, hour, minute, second, millis; std::string expected; };
  const Case cases[] = {
      {6, 3, 9, 5, 7, 4, "[06-03 09:05:07.004] "},
      {12, 31, 0, 0, 0, 0, "[12-31 00:00:00.000] "},
      {1, 1, 23, 59, 59, 999, "[01-01 23:59:59.999] "},
  };
  for (const auto& c : cases) {
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    EXPECT_EQ(FormatLogTimePrefix(local, c.millis), c.expected);
  }
  EXPECT_TRUE(std::regex_match(LogTimePrefix(), std::regex(R"(\[\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )")));
}

TEST(Logger, LambdaBodiesAreNamedAsTheLogSpellsThem) {
  EXPECT_EQ(LogFunctionName("operator()"), "operator ()");
  EXPECT_EQ(LogFunctionName("DoDownload"), "DoDownload");
}

TEST(Logger, TwoRunsAppendBannersAndLinesInOrder) {
  const auto tmp = test_support::MakeTempFolder(L"logger-runs");
  RunWriter(tmp, L"sample", 2);
  const auto folder = tmp / L"Morvale" / L"Pellora";
  const std::string text = test_support::ReadFileBytes(folder / L"sample.log");
  EXPECT_FALSE(std::filesystem::exists(folder / L"other_sample.log"));

  EXPECT_EQ(text.find('\r'), std::string::npos);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.rfind("\n\n" + kRule + "\n[", 0), 0u) << "a run starts with its banner";
  EXPECT_EQ(text.find("before start"), std::string::npos);
  EXPECT_EQ(text.find("after stop"), std::string::npos);

  const std::string prefix = R"(\[\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";
  const std::string ids = R"(\[\d+\.\d+\])";
  const std::vector<std::regex> one_run = {
      std::regex("^$"),
      std::regex("^$"),
      std::regex("^" + kRule + "$"),
      std::regex("^" + prefix + " log start$"),
      std::regex("^" + prefix + ids + R"(\[WriteSampleLines\]: first 1 true$)"),
      std::regex("^" + prefix + ids + R"(\[WriteSampleLines\]: two$)"),
      std::regex("^lines$"),
      std::regex("^" + prefix + ids + R"(\[operator \(\)\]: in lambda$)"),
      std::regex("^" + prefix + ids + R"(\[WriteSampleLines\]: types 1.5 7 0x1234 text 18446744073709551615$)"),
      std::regex("^" + prefix + " log end$"),
      std::regex("^" + kRule + "$"),
  };
  const auto lines = SplitLines(text);
  ASSERT_EQ(lines.size(), one_run.size() * 2) << text;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], one_run[i % one_run.size()])) << "line " << i << ": " << lines[i];
  }
}

TEST(Logger, AWriterThatCannotBeMadeLeavesTheLoggerStopped) {
  const auto tmp = test_support::MakeTempFolder(L"logger-refused");
  RunWriter(tmp, L"sample", 1, L"refused");
  const std::string text = test_support::ReadFileBytes(tmp / L"Morvale" / L"Pellora" / L"sample.log");
  EXPECT_EQ(text.find("after a refused writer"), std::string::npos) << "a stopped logger queues nothing: " << text;
  EXPECT_EQ(text.find("log end"), std::string::npos) << text;
}

TEST(Logger, ReplacesAFileStandingWhereTheFolderShouldBeAndKeepsAnExistingFolder) {
  const auto tmp = test_support::MakeTempFolder(L"logger-folder");
  std::filesystem::create_directories(tmp / L"Morvale");
  std::ofstream(tmp / L"Morvale" / L"Pellora") << "not a folder";
  RunWriter(tmp, L"sample", 1);
  const auto folder = tmp / L"Morvale" / L"Pellora";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::exists(folder / L"sample.log"));

  std::ofstream(folder / L"keep.txt") << "kept";
  RunWriter(tmp, L"sample", 1);
  EXPECT_TRUE(std::filesystem::exists(folder / L"keep.txt"));
}

TEST(Logger, ATemporaryFolderThatCannotBeReadWritesNoLogBesideTheCurrentFolder) {
  const auto base = test_support::MakeTempFolder(L"logger-long");
  std::filesystem::path long_temp = base;
  for (int level = 0; level < 5; ++level) long_temp /= std::wstring(60, static_cast<wchar_t>(L'a' + level));
  const auto current = base / L"current";
  std::filesystem::create_directories(current);
  wchar_t saved[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH + 1, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));  // the writer starts here

  RunWriter(long_temp, L"sample", 1);

  SetCurrentDirectoryW(saved);
  EXPECT_TRUE(std::filesystem::is_empty(current)) << "no log beside the current folder";
}

// The temporary folder is the user's: a link planted above the log folder, or
// at the log's own name (a symbolic link or a second name of another file),
// never has the elevated installer write where it points.
TEST(Logger, NeverWritesThroughALinkPlantedInTheTemporaryFolder) {
  const auto outside = test_support::MakeLinkTarget();
  {
    const auto tmp = test_support::MakeTempFolder(L"logger-folder-link");
    ASSERT_TRUE(test_support::MakeFolderLink(tmp / L"Morvale", outside));
    RunWriter(tmp, L"sample", 1);
  }
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));
  EXPECT_FALSE(std::filesystem::exists(outside / L"Pellora"));

  enum class Planted { kSymbolicLink, kHardLink };
  for (const Planted planted : {Planted::kSymbolicLink, Planted::kHardLink}) {
    SCOPED_TRACE(planted == Planted::kSymbolicLink ? "symbolic link" : "hard link");
    const auto tmp = test_support::MakeTempFolder(L"logger-file-link");
    const auto folder = tmp / L"Morvale" / L"Pellora";
    std::filesystem::create_directories(folder);
    const auto victim = test_support::MakeTempFolder(L"logger-victim") / L"victim.txt";
    std::ofstream(victim) << "untouched";
    if (planted == Planted::kSymbolicLink) {
      ASSERT_TRUE(test_support::MakeFileLink(folder / L"sample.log", victim));
    } else {
      ASSERT_TRUE(CreateHardLinkW((folder / L"sample.log").c_str(), victim.c_str(), nullptr));
    }
    RunWriter(tmp, L"sample", 1);
    EXPECT_EQ(test_support::ReadFileBytes(victim), "untouched");
    // A second name goes and the log is made anew in its place. (A symbolic
    // link goes too on Windows; Wine shows none as a link, only that it leads
    // elsewhere, and that is left alone.)
    if (planted == Planted::kHardLink) {
      EXPECT_NE(test_support::ReadFileBytes(folder / L"sample.log").find("log start"), std::string::npos);
    }
  }
}
