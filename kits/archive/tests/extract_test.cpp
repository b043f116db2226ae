/*
 * Tests Extract against 7z fixtures. A tree with nested, empty and non-ASCII entries arrives byte
 * for byte with its stamps. Broken and missing archives fail with set codes, and archives whose
 * entries leave the target fail and write nothing. Progress rises to a 16,000,000 total, and a
 * false return stops the run with E_ABORT. Links planted in the target are never written through,
 * and a file held without delete sharing fails the run by name. Of two entries for one file, the
 * later one stays.
 */
#include "kits/archive/extract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "kits/archive/tests/test_plugin.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace archive {
namespace {

using testing_support::Fixture;
using testing_support::ReadTree;
using testing_support::SharedPlugin;

class ExtractTest : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path folder_ = test_support::MakeTempFolder(L"archive-extract-test");
};

TEST_F(ExtractTest, WritesNestedEmptyAndNonAsciiEntriesByteForByte) {
  const auto expected = ReadTree(Fixture(L"tree"));
  // The fixture tree has 11 entries, files and folders together, among them a non-ASCII path and
  // an empty folder.
  ASSERT_EQ(expected.size(), 11u);
  ASSERT_TRUE(expected.count(L"données\\日本語 ファイル.txt"));
  ASSERT_TRUE(expected.count(L"empty_dir"));
  // A file of the same name is replaced; the target's parents are created.
  const std::filesystem::path target = folder_ / L"out" / L"deeper";
  std::filesystem::create_directories(target);
  // A stale file under an entry's name, which extraction must replace.
  std::ofstream(target / L"empty.bin") << "old contents";

  const ArchiveResult result = Extract(SharedPlugin(), Fixture(L"good.7z"), target);

  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(ReadTree(target), expected);
  // Extraction keeps each entry's modification time from the source tree.
  EXPECT_EQ(std::filesystem::last_write_time(target / L"a\\b\\c\\deep.txt"),
            std::filesystem::last_write_time(Fixture(L"tree\\a\\b\\c\\deep.txt")));
}

TEST_F(ExtractTest, FailsOnWhatIsNotAWhole7zArchive) {
  // Garbage and a cut-off archive are bad formats, a damaged one is corrupt, and an absent file is
  // not found.
  const std::pair<const wchar_t*, HRESULT> cases[] = {
      {L"not_archive.7z", HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)},
      {L"truncated.7z", HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)},
      {L"corrupt.7z", HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT)},
      {L"missing.7z", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(testing::Message() << std::filesystem::path(name).string());
    const ArchiveResult result = Extract(SharedPlugin(), Fixture(name), folder_ / name);
    EXPECT_EQ(result.code, code) << result.message;
    // Every failure carries a message, not only a code.
    EXPECT_FALSE(result.message.empty());
  }
}

TEST_F(ExtractTest, RefusesEntriesThatLeaveTheTargetAndWritesNothing) {
  for (const wchar_t* name :
       {L"climb.7z", L"climb_nested.7z", L"absolute.7z", L"drive.7z", L"drive_relative.7z"}) {
    SCOPED_TRACE(testing::Message() << std::filesystem::path(name).string());
    // The target lies two levels down and does not exist yet, so any created parent would show.
    const std::filesystem::path target = folder_ / L"one" / L"two";
    const ArchiveResult result = Extract(SharedPlugin(), Fixture(name), target);
    EXPECT_EQ(result.code, HRESULT_FROM_WIN32(ERROR_INVALID_NAME)) << result.message;
    EXPECT_FALSE(std::filesystem::exists(target));
    // folder_ stays empty, so not even the parent "one" was created.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
  }
}

TEST_F(ExtractTest, ReportsProgressUpToTheTotal) {
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  const ArchiveResult result = Extract(SharedPlugin(), Fixture(L"big.7z"), folder_, [&](uint64_t done, uint64_t all) {
    reports.emplace_back(done, all);
    return true;
  });

  ASSERT_TRUE(result.ok()) << result.message;
  ASSERT_GT(reports.size(), 1u);
  // done never goes backwards from one report to the next.
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].first, reports[i - 1].first);
  // The last report is the whole 16,000,000 out of 16,000,000.
  EXPECT_EQ(reports.back(), std::make_pair(uint64_t{16000000}, uint64_t{16000000}));
}

TEST_F(ExtractTest, StopsWhenTheProgressCallbackCancels) {
  int calls = 0;
  const ArchiveResult result = Extract(SharedPlugin(), Fixture(L"big.7z"), folder_, [&](uint64_t, uint64_t) {
    ++calls;
    return false;
  });

  EXPECT_EQ(result.code, E_ABORT) << result.message;
  // The first false return stops the run; the callback is not called again.
  EXPECT_EQ(calls, 1);
  uintmax_t written = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
    if (entry.is_regular_file()) written += entry.file_size();
  }
  // Fewer than the full 16,000,000 bytes reached the disk.
  EXPECT_LT(written, 16000000u);
}

TEST_F(ExtractTest, LargeFilesArriveWholeThroughTheWriters) {
  const ArchiveResult result = Extract(SharedPlugin(), Fixture(L"big.7z"), folder_);

  ASSERT_TRUE(result.ok()) << result.message;
  const auto expected = ReadTree(Fixture(L"big"));
  // The big fixture holds four files, and all must match byte for byte.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_TRUE(ReadTree(folder_) == expected);
  // The last file written still gets its source stamp.
  EXPECT_EQ(std::filesystem::last_write_time(folder_ / L"part4.bin"),
            std::filesystem::last_write_time(Fixture(L"big\\part4.bin")));
}

// Links planted in the target folder (a Unix symbolic link stands for a
// junction or symbolic link under Wine) where the archive has a file or a
// folder: nothing they name is written. Windows removes a file's link as
// itself and writes the file anew; Wine cannot remove it, and a folder's
// link is refused on both: the extraction fails.
TEST_F(ExtractTest, NoLinkInTheTargetFolderIsWrittenThrough) {
  const struct {
    const char* name;
    const wchar_t* planted;  // a name the archive has
    bool folder_link;
  } cases[] = {
      {"a file's name, a file link", L"numbers.txt", false},
      {"a file's name, a folder link", L"numbers.txt", true},
      {"a folder's name, a folder link", L"a", true},
      {"a folder's name, a file link", L"a", false},
  };
  // The victim lies outside every target folder, so only a write through a link could change it.
  const std::filesystem::path victim_folder = test_support::MakeTempFolder(L"archive-extract-victim");
  const std::filesystem::path victim = victim_folder / L"victim.txt";
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored each round, in case an earlier case changed it.
    std::ofstream(victim, std::ios::binary | std::ios::trunc) << "precious";
    // A fresh folder for folder links to point at, one per case.
    const std::filesystem::path link_target = test_support::MakeLinkTarget();
    // Each case extracts into its own numbered folder, 1 to 4.
    const std::filesystem::path target = folder_ / std::to_wstring(++round);
    std::filesystem::create_directories(target);
    // Plants a folder link or a file link under a name the archive uses.
    ASSERT_TRUE(c.folder_link ? test_support::MakeFolderLink(target / c.planted, link_target)
                              : test_support::MakeFileLink(target / c.planted, victim));

    const ArchiveResult result = Extract(SharedPlugin(), Fixture(L"good.7z"), target);

    // Whatever the result, the victim's bytes, the link target and its two entries stay unchanged.
    EXPECT_EQ(test_support::ReadFileBytes(victim), "precious");
    EXPECT_TRUE(test_support::LinkTargetIntact(link_target));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(link_target), {}), 2) << "nothing added";
    // On success the planted name must now be a real entry; on failure with a folder link,
    // RemovedAsALink must hold for it.
    if (result.ok()) {
      EXPECT_FALSE(test_support::IsLink(target / c.planted)) << "written only once the link was gone";
    } else if (c.folder_link) {
      EXPECT_TRUE(test_support::RemovedAsALink(target / c.planted)) << result.message;
    }
  }
}

// Another program holds a file of the archive's open, without sharing its
// deletion, in the folder extracted into: the file cannot be replaced, and
// the extraction fails with the system's code and a message that names the
// entry. Nothing is written into the held file, and once it is let go the
// same extraction succeeds: the hold was the reason.
TEST_F(ExtractTest, AFileThatCannotBeReplacedFailsTheExtractionAndIsNamed) {
  // Sharing writes as well as reads still does not let the file be replaced.
  const struct {
    const char* name;
    DWORD share;
  } cases[] = {
      {"shared for reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"shared for reading only", FILE_SHARE_READ},
  };
  const auto expected = ReadTree(Fixture(L"tree"));
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path target = folder_ / std::to_wstring(++round);
    // The held file is a path the archive also has, three folders deep.
    const std::filesystem::path held_path = target / L"a\\b\\c\\deep.txt";
    std::filesystem::create_directories(held_path.parent_path());
    std::ofstream(held_path, std::ios::binary) << "held contents";
    // Stays open through the first Extract and is closed by reset below.
    ScopedFileHandle held(
        CreateFileW(held_path.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());

    const ArchiveResult refused = Extract(SharedPlugin(), Fixture(L"good.7z"), target);

    EXPECT_EQ(refused.code, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) << refused.message;
    // The message names the entry by its path under the target, with backslashes.
    EXPECT_EQ(refused.message, "cannot create a\\b\\c\\deep.txt");
    held.reset();
    // The held file kept its old bytes.
    EXPECT_EQ(test_support::ReadFileBytes(held_path), "held contents");

    const ArchiveResult again = Extract(SharedPlugin(), Fixture(L"good.7z"), target);
    ASSERT_TRUE(again.ok()) << again.message;
    EXPECT_EQ(ReadTree(target), expected);
  }
}

TEST_F(ExtractTest, OfTwoEntriesForOneFileTheLaterOneStays) {
  // dup.7z has two entries of one name; exactly one file results, and it matches dup_expected.bin.
  const ArchiveResult result = Extract(SharedPlugin(), Fixture(L"dup.7z"), folder_);

  ASSERT_TRUE(result.ok()) << result.message;
  const auto tree = ReadTree(folder_);
  ASSERT_EQ(tree.size(), 1u);
  std::ifstream expected(Fixture(L"dup_expected.bin"), std::ios::binary);
  EXPECT_TRUE(tree.begin()->second == std::string(std::istreambuf_iterator<char>(expected), {}));
}

TEST_F(ExtractTest, CancellingMidFileStopsAndLeavesNoFileOpen) {
  const ArchiveResult result = Extract(SharedPlugin(), Fixture(L"big.7z"), folder_, [](uint64_t done, uint64_t) {
    return done < 6000000;  // stops inside the second file
  });

  EXPECT_EQ(result.code, E_ABORT) << result.message;
  uintmax_t written = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
    written += entry.file_size();
    // Opens without sharing only when the extraction holds it no more.
    EXPECT_TRUE(ScopedFileHandle(CreateFileW(entry.path().c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr))
                    .valid())
        << entry.path().string();
  }
  // Fewer than the full 16,000,000 bytes were written before the stop.
  EXPECT_LT(written, 16000000u);
}

}  // namespace
}  // namespace archive
