/*
 * Tests the resume index: a write that replaces an earlier one, rejection of damaged, inconsistent
 * or hostile text, and how CutIntoSlices covers a file. The fixture holds a fresh temporary folder
 * in SetUp, and Read and Write go through that held folder under kName. Tests can also put raw
 * text at path_, which is the same file Read parses, so any hand-made index can be offered to
 * ReadResumeIndex. TearDown releases the hold and then deletes the folder.
 */
#include "kits/downloader/resume_index.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kits/downloader/download_constants.h"
#include "tests/support/process_runner.h"

namespace downloader {
namespace {

class ResumeIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HoldFolderBelow(folder_.native(), L"", FolderCreation::kExistingOnly, held_), 0u);
  }
  void TearDown() override {
    // The hold is released before remove_all, so the folder is not deleted while this fixture
    // still holds it.
    held_.Release();
    std::filesystem::remove_all(folder_);
  }
  std::optional<ResumeIndex> Read() const { return ReadResumeIndex(ViewOf(held_), kName); }
  bool Write(const ResumeIndex& index) const { return WriteResumeIndex(ViewOf(held_), kName, index); }

  static constexpr wchar_t kName[] = L"a.7z.partial.index";
  std::filesystem::path folder_ = test_support::MakeTempFolder(L"resume-index");
  // This is the file Read parses, so a case written here with std::ofstream is exactly what
  // ReadResumeIndex sees.
  std::filesystem::path path_ = folder_ / kName;
  HeldFolder held_;
};

TEST_F(ResumeIndexTest, RoundTripsAndReplacesTheOldIndex) {
  // Size 3000 in three slices: [0,1000) done 1000, [1000,2000) done 17, [2000,3000) done 0.
  ResumeIndex index{"http://127.0.0.1:1/a.7z", 3000, "\"e-1\"", "Tue, 01 Jul 2025 10:00:00 GMT",
                    {{0, 1000, 1000}, {1000, 2000, 17}, {2000, 3000, 0}}};
  ASSERT_TRUE(Write(index));
  // The second write changes only the last slice's done count, so reading 5 back shows the second
  // index replaced the first.
  index.slices[2].done = 5;
  ASSERT_TRUE(Write(index));

  const auto read = Read();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->url, index.url);
  EXPECT_EQ(read->size, 3000u);
  EXPECT_EQ(read->etag, index.etag);
  EXPECT_EQ(read->last_modified, index.last_modified);
  ASSERT_EQ(read->slices.size(), 3u);
  EXPECT_EQ(read->slices[1].done, 17u);
  EXPECT_EQ(read->slices[2].done, 5u);
  // 1000 + 17 + 5 = 1022 bytes done. The first missing byte is 1000 + 17 = 1017 in the second
  // slice. The written extent is 2000 + 5 = 2005 in the last slice.
  EXPECT_EQ(DoneBytes(*read), 1022u);
  EXPECT_EQ(FirstMissingByte(*read), 1017u);
  EXPECT_EQ(WrittenExtent(*read), 2005u);
  EXPECT_FALSE(IsComplete(*read));
  EXPECT_FALSE(std::filesystem::exists(folder_ / L"a.7z.partial.index.tmp"));
}

TEST_F(ResumeIndexTest, RefusesDamagedOrInconsistentText) {
  // A minimal valid header: size 100 with empty etag and last-modified fields. Each case below
  // appends slices to it or changes one rule.
  const std::string head = "pellora-download-index 1\nurl http://h/a\nsize 100\netag \nlast-modified \n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"good", head + "slice 0 60 60\nslice 60 100 3\nend\n"},
      {"cut short before its end line", head + "slice 0 60 60\nslice 60 100 3\n"},
      {"gap between slices", head + "slice 0 50 0\nslice 60 100 0\nend\n"},
      {"slices short of the size", head + "slice 0 60 0\nend\n"},
      {"done beyond the slice", head + "slice 0 60 61\nslice 60 100 0\nend\n"},
      {"not a number", head + "slice 0 6x 0\nslice 60 100 0\nend\n"},
      {"missing field", head + "slice 0 60\nslice 60 100 0\nend\n"},
      {"unknown line", head + "colour red\nslice 0 100 0\nend\n"},
      {"other format", "pellora-download-index 2\nurl http://h/a\nsize 100\nslice 0 100 0\nend\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // The temporary stream truncates the file, writes, and closes at the end of the statement, so
    // Read sees the full text.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(Read().has_value(), std::string(c.name) == "good") << c.name;
  }
}

// Whoever can write the download's folder can write its index: only one whose
// slices lie inside the file, one after the other without overlap, and whose
// text is of a size this kit could have written, is used.
TEST_F(ResumeIndexTest, RefusesHostileIndexes) {
  const std::string head = "pellora-download-index 1\nurl http://h/a\nsize 100\netag \nlast-modified \n";
  // Builds 100000 one-byte slices that exactly cover size 100000 and are all done. The text is
  // consistent in every other way, so only the number of slices can make Read refuse it.
  std::string many_slices = "pellora-download-index 1\nurl http://h/a\nsize 100000\netag \nlast-modified \n";
  for (int begin = 0; begin < 100000; ++begin) {
    many_slices += "slice " + std::to_string(begin) + " " + std::to_string(begin + 1) + " 1\n";
  }
  many_slices += "end\n";
  // Each case pairs its text with whether Read must accept it. The 3 MiB etag case is refused for
  // the length of its text alone.
  const struct {
    const char* name;
    std::string text;
    bool used;
  } cases[] = {
      {"good", head + "slice 0 60 60\nslice 60 100 3\nend\n", true},
      {"overlapping slices", head + "slice 0 60 60\nslice 50 100 3\nend\n", false},
      {"a slice past the end of the file", head + "slice 0 60 0\nslice 60 160 0\nend\n", false},
      {"a slice ending before it begins", head + "slice 0 60 0\nslice 100 60 0\nend\n", false},
      {"an empty slice", head + "slice 0 60 0\nslice 60 60 0\nslice 60 100 0\nend\n", false},
      {"slices out of order", head + "slice 60 100 0\nslice 0 60 0\nend\n", false},
      {"the same slice twice", head + "slice 0 100 5\nslice 0 100 5\nend\n", false},
      {"a number beyond 64 bits", head + "slice 0 18446744073709551616 0\nend\n", false},
      {"a negative number", head + "slice -1 100 0\nend\n", false},
      {"a size of nothing", "pellora-download-index 1\nurl http://h/a\nsize 0\nslice 0 0 0\nend\n", false},
      {"a size given twice", head + "size 200\nslice 0 100 0\nend\n", false},
      {"no url", "pellora-download-index 1\nsize 100\nslice 0 100 0\nend\n", false},
      {"more text than any index", head + "etag " + std::string(3 << 20, 'e') + "\nslice 0 100 0\nend\n", false},
      {"more slices than any index", many_slices, false},
  };
  for (const auto& c : cases) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(Read().has_value(), c.used) << c.name;
  }
  std::filesystem::remove(path_);
  // A directory now sits where the index file was; reading it must fail rather than yield an
  // index.
  std::filesystem::create_directory(path_);
  EXPECT_FALSE(Read()) << "a folder in its place";
}

TEST(CutIntoSlices, CoversTheFileInBoundedSlices) {
  const struct {
    uint64_t size;
    int connections;
  } cases[] = {{1, 1}, {kMinSliceSize, 8}, {kMinSliceSize * 10 + 7, 2}, {1ull << 30, 8}, {40ull << 30, 1}};
  for (const auto& c : cases) {
    const auto slices = CutIntoSlices(c.size, c.connections);
    ASSERT_FALSE(slices.empty());
    uint64_t expected_begin = 0;
    for (const SliceRecord& slice : slices) {
      EXPECT_EQ(slice.begin, expected_begin);
      EXPECT_GT(slice.end, slice.begin);
      // Slices are capped by kMaxSliceSize, so even 40 GiB on one connection is cut into many
      // slices.
      EXPECT_LE(slice.length(), kMaxSliceSize);
      expected_begin = slice.end;
    }
    EXPECT_EQ(expected_begin, c.size);
    // Only when the file is big enough for every connection to get kSlicesPerConnection slices of
    // at least kMinSliceSize must the count reach that many.
    if (c.size >= kMinSliceSize * kSlicesPerConnection * c.connections) {
      EXPECT_GE(slices.size(), static_cast<size_t>(c.connections) * kSlicesPerConnection) << c.size;
    }
  }
}

}  // namespace
}  // namespace downloader
