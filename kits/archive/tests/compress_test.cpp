/*
 * Tests Compress together with Extract. Archives are made at levels 0 and 9 from a whole folder, a
 * renamed file and an empty folder, and they extract back to the same trees. Progress must end at
 * its total, and level 9 must give the smaller file. Bad entry names, a missing source, level 10
 * and a cancelling callback each fail with a set code and leave no archive. create_new refuses to
 * touch a file already at the path. Each test works in its own temporary folder, removed on
 * teardown.
 */
#include "kits/archive/compress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kits/archive/extract.h"
#include "kits/archive/tests/test_plugin.h"
#include "tests/support/process_runner.h"

namespace archive {
namespace {

using testing_support::Fixture;
using testing_support::ReadTree;
using testing_support::SharedPlugin;

class CompressTest : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports instead of throwing, so a leftover file never fails
    // teardown.
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path folder_ = test_support::MakeTempFolder(L"archive-compress-test");
};

TEST_F(CompressTest, ArchivesExtractToTheTreesTheyWereMadeFrom) {
  const std::filesystem::path tree = Fixture(L"tree");
  // Each item pairs a source path with its name inside the archive; slashes in the name become
  // folders on extraction.
  const std::vector<ArchiveItem> items = {
      {tree, L"copy/of/tree"},
      {tree / L"numbers.txt", L"renamed.txt"},
      {tree / L"empty_dir", L"bare"},
  };
  for (int level : {0, 9}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const std::filesystem::path archive = folder_ / (L"made" + std::to_wstring(level) + L".7z");
    // Holds the latest (done, all) report; the callback returns true to keep going.
    std::pair<uint64_t, uint64_t> last{};
    CompressOptions options{level, [&](uint64_t done, uint64_t all) {
                              last = {done, all};
                              return true;
                            }};

    const ArchiveResult made = Compress(SharedPlugin(), items, archive, options);
    ASSERT_TRUE(made.ok()) << made.message;
    // The final report must reach the total.
    EXPECT_EQ(last.first, last.second);
    EXPECT_GT(last.second, 2900000u);

    const std::filesystem::path out = folder_ / (L"out" + std::to_wstring(level));
    const ArchiveResult extracted = Extract(SharedPlugin(), archive, out);
    ASSERT_TRUE(extracted.ok()) << extracted.message;
    EXPECT_EQ(ReadTree(out / L"copy\\of\\tree"), ReadTree(tree));
    EXPECT_EQ(test_support::ReadFileBytes(out / L"renamed.txt"), test_support::ReadFileBytes(tree / L"numbers.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(out / L"bare"));
  }
  // The higher level must give the smaller archive of the same items.
  EXPECT_LT(std::filesystem::file_size(folder_ / L"made9.7z"), std::filesystem::file_size(folder_ / L"made0.7z"));
}

TEST_F(CompressTest, FailuresLeaveNoArchive) {
  const std::filesystem::path source = Fixture(L"tree") / L"numbers.txt";
  const std::filesystem::path archive = folder_ / L"made.7z";
  // A progress callback returning false cancels the run.
  const auto cancel = [](uint64_t, uint64_t) { return false; };
  const struct {
    ArchiveItem item;
    CompressOptions options;
    HRESULT code;
  } cases[] = {
      {{source, L"../up.txt"}, {}, HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
      {{source, L"C:\\x.txt"}, {}, HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
      {{source, L"\\x.txt"}, {}, HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
      {{folder_ / L"missing.txt", L"x.txt"}, {}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {{source, L"x.txt"}, {10, {}}, E_INVALIDARG},
      {{source, L"x.txt"}, {5, cancel}, E_ABORT},
  };
  // Names that climb out, carry a drive or start at the root give ERROR_INVALID_NAME; level 10
  // gives E_INVALIDARG and cancelling gives E_ABORT.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::filesystem::path(c.item.name).string());
    const ArchiveResult result = Compress(SharedPlugin(), {c.item}, archive, c.options);
    EXPECT_EQ(result.code, c.code) << result.message;
    // No case may leave a partial archive at the path.
    EXPECT_FALSE(std::filesystem::exists(archive));
  }
}

TEST_F(CompressTest, CreateNewLeavesWhatIsAtThePathAlone) {
  const std::filesystem::path source = Fixture(L"tree") / L"numbers.txt";
  const std::filesystem::path archive = folder_ / L"taken.7z";
  CompressOptions options;
  // create_new turns a file already at the path into an error instead of replacing it.
  options.create_new = true;

  ASSERT_TRUE(Compress(SharedPlugin(), {{source, L"first.txt"}}, archive, options).ok());
  const std::string first = test_support::ReadFileBytes(archive);
  const ArchiveResult again = Compress(SharedPlugin(), {{source, L"second.txt"}}, archive, options);

  // The second call fails with ERROR_FILE_EXISTS, and the first archive's bytes stay exactly as
  // they were.
  EXPECT_EQ(again.code, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) << again.message;
  EXPECT_EQ(test_support::ReadFileBytes(archive), first) << "neither replaced nor removed";
  options.create_new = false;
  // With create_new off, the same call replaces the archive.
  EXPECT_TRUE(Compress(SharedPlugin(), {{source, L"second.txt"}}, archive, options).ok()) << "replaced by default";
  EXPECT_NE(test_support::ReadFileBytes(archive), first);
}

}  // namespace
}  // namespace archive
