// The library's debug log: the line layout, the first and last lines, the
// level names, UTF-8 text and the rotation to one backup above 8 MiB.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/log/log_record.h"
#include "report/log/logger.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace Trovel {
namespace {

// The file is split on '\n' only, so a line ending in "\r\n" would keep its '\r' and fail the
// ends_with checks.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::MakeTempFolder(L"trovel-log");
    path_ = folder_ / kLogFileName;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// Start writes "Start..." and Close writes "End...", with each Log call in between. The source
// path is cut to its base name, the function name is kept whole, tid is the given 7, verbose
// appears as [Info], and the wide text arrives as UTF-8 bytes.
TEST_F(LoggerTest, LinesBetweenStartAndEnd) {
  {
    Logger logger(folder_.wstring());
    logger.Start();
    logger.Log(kLogInfo, "C:\\src\\report\\storage\\request_storage.cpp", "Trovel::RequestStorage::Init", 42, 7,
               L"db init error:x");
    logger.Log(kLogVerbose, "report/a.cpp", "F", 1, 7, L"verbose");
    logger.Log(kLogWarn, "b.cpp", "G", 2, 7, L"warn");
    logger.Log(kLogError, "c.cpp", "H", 3, 7, L"\u00e9t\u00e9 \u6d4b");
    // Close must succeed within its 5000 bound before the file is read.
    ASSERT_TRUE(logger.Close(5000));
  }
  const std::vector<std::string> lines = Lines(path_);
  ASSERT_EQ(lines.size(), 6u);
  const std::string time = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(time + R"( \[tid=\d+\]\[Info\]\[logger\.cpp:Trovel::Logger::Start@:\d+\] Start\.\.\.)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(time + R"( \[tid=7\]\[Info\]\[request_storage\.cpp:Trovel::RequestStorage::Init@:42\] db init error:x)")))
      << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" [tid=7][Info][a.cpp:F@:1] verbose")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with(" [tid=7][Warn][b.cpp:G@:2] warn")) << lines[3];
  EXPECT_TRUE(lines[4].ends_with(" [tid=7][Error][c.cpp:H@:3] \xC3\xA9t\xC3\xA9 \xE6\xB5\x8B")) << lines[4];
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(time + R"( End\.\.\.)"))) << lines[5];
}

// Text already in the file stays ahead of the new lines. A Log after Close adds nothing, so there
// are exactly three lines.
TEST_F(LoggerTest, AppendsAndLogsNothingOnceClosed) {
  std::ofstream(path_, std::ios::binary) << "earlier line\n";
  Logger logger(folder_.wstring());
  logger.Start();
  ASSERT_TRUE(logger.Close(5000));
  logger.Log(kLogError, "c.cpp", "H", 3, 7, L"too late");
  const std::vector<std::string> lines = Lines(path_);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_TRUE(lines[1].ends_with("Start..."));
  EXPECT_TRUE(lines[2].ends_with(" End..."));
}

// The old log is filled with exactly kLogRotateBytes bytes and no newline. The older backup must
// then give way to the old log, as the first bytes show.
TEST_F(LoggerTest, RotatesToOneBackupAbove8MiB) {
  const std::filesystem::path backup = path_.wstring() + kLogBackupSuffix;
  std::ofstream(backup, std::ios::binary) << "older backup\n";
  std::ofstream(path_, std::ios::binary) << std::string(kLogRotateBytes, 'x');
  {
    Logger logger(folder_.wstring());
    logger.Start();
    logger.Log(kLogInfo, "a.cpp", "F", 1, 7, L"one line");
    ASSERT_TRUE(logger.Close(5000));
  }
  // Where the rotation fell depends on how the writer took its batches; in
  // every case the old log became the one backup and each line is there
  // once, in order.
  ASSERT_TRUE(std::filesystem::exists(backup));
  std::ifstream old(backup, std::ios::binary);
  std::string head(12, '\0');
  old.read(head.data(), 12);
  EXPECT_EQ(head, "xxxxxxxxxxxx") << "the backup is the old log, not the older backup";
  std::vector<std::string> lines = Lines(backup);
  ASSERT_FALSE(lines.empty());
  // The filler has no newline, so it and the Start line are read as one line, which is then
  // dropped.
  EXPECT_TRUE(lines[0].ends_with("] Start...")) << "the filler, then the first line";
  lines.erase(lines.begin());
  if (std::filesystem::exists(path_)) {
    // A current log, if there is one, began after the rotation, so it is below the threshold.
    EXPECT_LT(std::filesystem::file_size(path_), kLogRotateBytes);
    for (const std::string& line : Lines(path_)) lines.push_back(line);
  }
  // Wherever the rotation fell, the lines left over in the backup and the current log together are
  // exactly "one line" and then "End...".
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("one line")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" End...")) << lines[1];
}

// What another program of the user can plant at a name of the log in the
// executable's folder: a second name of a file elsewhere, or a link to it.
enum class Plant { kHardLink, kFileLink };

// An ASSERT here returns only from this helper; callers stop the case with
// ASSERT_NO_FATAL_FAILURE.
void PlantAt(const std::filesystem::path& name, const std::filesystem::path& target, Plant plant) {
  if (plant == Plant::kHardLink) {
    ASSERT_TRUE(CreateHardLinkW(name.c_str(), target.c_str(), nullptr));
  } else {
    ASSERT_TRUE(test_support::MakeFileLink(name, target));
  }
}

// The log's own name leads to a file elsewhere. After a full run, that file must still read "keep
// me\n". The planted name is removed each round so the next plant can be made.
TEST_F(LoggerTest, NothingIsWrittenThroughALinkOrSecondNameAtTheLogsName) {
  for (const Plant plant : {Plant::kHardLink, Plant::kFileLink}) {
    SCOPED_TRACE(plant == Plant::kHardLink ? "hard link" : "file link");
    const std::filesystem::path elsewhere = test_support::MakeTempFolder(L"trovel-victim");
    const std::filesystem::path target = elsewhere / L"elsewhere.txt";
    std::ofstream(target, std::ios::binary) << "keep me\n";
    ASSERT_NO_FATAL_FAILURE(PlantAt(path_, target, plant));
    {
      Logger logger(folder_.wstring());
      logger.Start();
      logger.Log(kLogInfo, "a.cpp", "F", 1, 7, L"must not land elsewhere");
      ASSERT_TRUE(logger.Close(5000));
    }
    EXPECT_EQ(test_support::ReadFileBytes(target), "keep me\n");
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    std::filesystem::remove_all(elsewhere, ignored);
  }
}

// The backup's name is planted. The rotation must replace the name itself rather than write
// through it, so the target keeps its text and the backup becomes the old full log, larger than
// kLogRotateBytes.
TEST_F(LoggerTest, TheRotationReplacesWhatHasTheBackupsNameAsAName) {
  const std::filesystem::path backup = path_.wstring() + kLogBackupSuffix;
  for (const Plant plant : {Plant::kHardLink, Plant::kFileLink}) {
    SCOPED_TRACE(plant == Plant::kHardLink ? "hard link" : "file link");
    const std::filesystem::path elsewhere = test_support::MakeTempFolder(L"trovel-victim");
    const std::filesystem::path target = elsewhere / L"elsewhere.txt";
    std::ofstream(target, std::ios::binary) << "keep me\n";
    ASSERT_NO_FATAL_FAILURE(PlantAt(backup, target, plant));
    std::ofstream(path_, std::ios::binary) << std::string(kLogRotateBytes, 'x');
    {
      Logger logger(folder_.wstring());
      logger.Start();
      logger.Log(kLogInfo, "a.cpp", "F", 1, 7, L"one line");
      ASSERT_TRUE(logger.Close(5000));
    }
    EXPECT_EQ(test_support::ReadFileBytes(target), "keep me\n");
    EXPECT_GT(std::filesystem::file_size(backup), kLogRotateBytes) << "the old log took the backup's name";
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    std::filesystem::remove(backup, ignored);
    std::filesystem::remove_all(elsewhere, ignored);
  }
}

TEST_F(LoggerTest, NothingIsMadeBeforeTheStartAndWhatWaitedFollowsTheStartLine) {
  {
    Logger never_started(folder_.wstring());
    never_started.Log(kLogError, "a.cpp", "F", 1, 7, L"before the set-up");
    ASSERT_TRUE(never_started.Close(5000));
  }
  EXPECT_FALSE(std::filesystem::exists(path_)) << "a log that was never started makes no file";

  {
    Logger logger(folder_.wstring());
    for (size_t i = 0; i < kUnstartedQueueLimit + 5; ++i) logger.Log(kLogInfo, "a.cpp", "F", 1, 7, L"waiting");
    EXPECT_FALSE(std::filesystem::exists(path_));
    logger.Start();
    logger.Log(kLogInfo, "a.cpp", "F", 2, 7, L"after the start");
    ASSERT_TRUE(logger.Close(5000));
  }
  const std::vector<std::string> lines = Lines(path_);
  ASSERT_EQ(lines.size(), kUnstartedQueueLimit + 2) << "Start..., the kept statements, the later one, End...";
  EXPECT_TRUE(lines.front().ends_with("] Start...")) << lines.front();
  EXPECT_TRUE(lines[1].ends_with("[a.cpp:F@:1] waiting")) << lines[1];
  EXPECT_TRUE(lines[kUnstartedQueueLimit - 1].ends_with("[a.cpp:F@:1] waiting"));
  EXPECT_TRUE(lines[kUnstartedQueueLimit].ends_with("[a.cpp:F@:2] after the start")) << lines[kUnstartedQueueLimit];
  EXPECT_TRUE(lines.back().ends_with(" End..."));
}

TEST(LogRecord, QualifiedFunctionNames) {
  const struct {
    const char* signature;
    const char* name;
  } cases[] = {
      {"bool Trovel::RequestStorage::Init(const std::string&, const TrovelConfig&)", "Trovel::RequestStorage::Init"},
      {"static void TrovelClient::InitSDK(const TrovelConfig&)", "TrovelClient::InitSDK"},
      {"std::vector<std::shared_ptr<Trovel::TrovelRequest> > Trovel::RequestStorage::LoadPendingRequests()",
       "Trovel::RequestStorage::LoadPendingRequests"},
      {"void TransportMgr::Run()", "TransportMgr::Run"},
      {"Trovel::Logger::Start", "Trovel::Logger::Start"},
  };
  // The return type, "static" and the parameter list are removed, and the qualified name is kept.
  // A return type with spaces such as "> >" does not confuse it, and a bare name comes back
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(QualifiedFunctionName(c.signature), c.name);
}

}  // namespace
}  // namespace Trovel
