// The log-id counter and the sequence time in their INI files, the paths of
// those files and the folders made for them.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "report/params/ini_config_store.h"
#include "report/params/ini_paths.h"
#include "report/params/ini_values.h"
#include "report/trovel_config.h"
#include "tests/support/process_runner.h"

namespace Trovel {
namespace {

// The section under which every log-id case reads and writes logid.
constexpr wchar_t kSection[] = L"probe.exe";

class IniValuesTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, and TearDown removes it with everything in it.
  void SetUp() override { folder_ = test_support::MakeTempFolder(L"trovel-ini"); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Content is written only when it is not empty, so an empty `content` leaves the file unmade,
  // which the "none" and "missing" cases rely on.
  std::wstring File(const std::wstring& name, const std::string& content = {}) {
    const auto path = folder_ / name;
    if (!content.empty()) std::ofstream(path, std::ios::binary) << content;
    return path.wstring();
  }

  static std::wstring ReadValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    wchar_t value[64] = {};
    GetPrivateProfileStringW(section, key, L"<none>", value, 64, file.c_str());
    return value;
  }

  std::filesystem::path folder_;
};

// The stored value is read as a leading signed number: blanks before it are skipped and text after
// it is ignored, so "  -5x" gives -5, then -4 and -3. Text that is not a number counts as 0, and a
// logid in another section is not read. After the two calls, the file holds the second id.
TEST_F(IniValuesTest, LogIdCountsFromTheStoredValue) {
  const struct {
    const wchar_t* name;
    std::string content;
    const wchar_t* first;
    const wchar_t* second;
  } cases[] = {
      {L"none.ini", "", L"1", L"2"},
      {L"41.ini", "[probe.exe]\r\nlogid=41\r\n", L"42", L"43"},
      {L"abc.ini", "[probe.exe]\r\nlogid=abc\r\n", L"1", L"2"},
      {L"signed.ini", "[probe.exe]\r\nlogid=  -5x\r\n", L"-4", L"-3"},
      {L"other_section.ini", "[other.exe]\r\nlogid=41\r\n", L"1", L"2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring file = File(c.name, c.content);
    EXPECT_EQ(NextLogIdIn(file, kSection), c.first);
    EXPECT_EQ(NextLogIdIn(file, kSection), c.second);
    EXPECT_EQ(ReadValue(file, kSection, L"logid"), c.second);
  }
}

// Eight threads take 25 ids each. All 200 ids must differ and the file must end at 200, so no two
// increments of the file may see the same value.
TEST_F(IniValuesTest, ThreadsNeverShareALogId) {
  const std::wstring file = File(L"threads.ini");
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::vector<std::wstring>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(NextLogIdIn(file, kSection));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::wstring> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(ReadValue(file, kSection, L"logid"), std::to_wstring(kThreads * kEach));
}

// IniConfigStore answers from the value it first read for each file, section and key. Flush writes
// the cached values back: the seq file returns to 1700000000 over the outside write of 5, and the
// missing file gets the default "0" written into it.
TEST_F(IniValuesTest, ValuesReadOnceAndWrittenBackByTheFlush) {
  const std::wstring file = File(L"seq.ini", "[seq_time]\r\ntimestamp=1700000000\r\n");
  IniConfigStore& store = IniConfigStore::Instance();
  EXPECT_EQ(store.Get(file, L"seq_time", L"timestamp", L"0"), L"1700000000");
  // The cache answers later reads.
  WritePrivateProfileStringW(L"seq_time", L"timestamp", L"5", file.c_str());
  EXPECT_EQ(store.Get(file, L"seq_time", L"timestamp", L"0"), L"1700000000");

  const std::wstring missing = File(L"missing.ini");
  EXPECT_EQ(store.Get(missing, L"seq_time", L"timestamp", L"0"), L"0");
  store.Flush();
  EXPECT_EQ(ReadValue(file, L"seq_time", L"timestamp"), L"1700000000");
  EXPECT_EQ(ReadValue(missing, L"seq_time", L"timestamp"), L"0");
}

// CreateFolderChain accepts both separators, doubled separators and a trailing one, and succeeds
// on folders that already exist. It fails when no drive comes before the first backslash, on an
// empty path, and where a file stands in the chain.
TEST_F(IniValuesTest, FolderChains) {
  const std::wstring root = folder_.wstring();
  EXPECT_TRUE(CreateFolderChain(root + L"\\a\\\\b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / L"a" / L"b" / L"c"));
  EXPECT_TRUE(CreateFolderChain(root + L"\\a\\b\\c\\"));  // existing folders
  // No drive before the first backslash.
  EXPECT_FALSE(CreateFolderChain(L"\\folder"));
  EXPECT_FALSE(CreateFolderChain(L"C"));
  EXPECT_FALSE(CreateFolderChain(L""));
  File(L"file", "x");
  EXPECT_FALSE(CreateFolderChain(root + L"\\file\\below"));
}

// The path is roaming\Morvale\subfolder\KEY.ini; a trailing backslash on the roaming folder is not
// doubled.
TEST(IniPaths, NamedAfterTheApplicationKey) {
  EXPECT_EQ(IniPathIn(L"C:\\Users\\u\\AppData\\Roaming", L"TrovelConfig", L"KEY"),
            L"C:\\Users\\u\\AppData\\Roaming\\Morvale\\TrovelConfig\\KEY.ini");
  EXPECT_EQ(IniPathIn(L"C:\\Roaming\\", L"TvConfig", L"KEY"), L"C:\\Roaming\\Morvale\\TvConfig\\KEY.ini");
  EXPECT_EQ(GetProcessFileName(), L"trovel_test.exe");
}

// While app_key is empty, both paths are empty. They are fixed by the first call after the key is
// set: changing the key to "ANOTHERKEY" keeps the first paths, and their folders exist by then.
TEST(IniPaths, FixedOnlyOnceTheKeyIsKnown) {
  TrovelConfig& config = LibraryConfig();
  const std::string saved = config.app_key;
  config.app_key.clear();
  // A report before the set-up leaves the paths open.
  EXPECT_EQ(GetTrovelConfigIniPath(), L"");
  EXPECT_EQ(GetTvConfigIniPath(), L"");
  config.app_key = "TESTINIPATHKEY";
  const std::wstring log_id_path = GetTrovelConfigIniPath();
  const std::wstring seq_time_path = GetTvConfigIniPath();
  config.app_key = "ANOTHERKEY";
  EXPECT_EQ(GetTrovelConfigIniPath(), log_id_path);
  EXPECT_EQ(GetTvConfigIniPath(), seq_time_path);
  config.app_key = saved;
  EXPECT_TRUE(log_id_path.ends_with(L"\\Morvale\\TrovelConfig\\TESTINIPATHKEY.ini")) << log_id_path;
  EXPECT_TRUE(seq_time_path.ends_with(L"\\Morvale\\TvConfig\\TESTINIPATHKEY.ini")) << seq_time_path;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(log_id_path).parent_path()));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(seq_time_path).parent_path()));
}

}  // namespace
}  // namespace Trovel
