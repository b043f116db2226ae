#include "kits/downloader/resume_index.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kits/downloader/download_constants.h"
#include "tests/support/process_runner.h"

namespace downloader {
namespace {

class ResumeIndexTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_ = test_support::MakeTempFolder(L"resume-index");
  std::filesystem::path path_ = folder_ / L"a.7z.partial.index";
};

TEST_F(ResumeIndexTest, RoundTripsAndReplacesTheOldIndex) {
  ResumeIndex index{"http://127.0.0.1:1/a.7z", 3000, "\"e-1\"", "Tue, 01 Jul 2025 10:00:00 GMT",
                    {{0, 1000, 1000}, {1000, 2000, 17}, {2000, 3000, 0}}};
  ASSERT_TRUE(WriteResumeIndex(path_, index));
  index.slices[2].done = 5;
  ASSERT_TRUE(WriteResumeIndex(path_, index));

  const auto read = ReadResumeIndex(path_);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->url, index.url);
  EXPECT_EQ(read->size, 3000u);
  EXPECT_EQ(read->etag, index.etag);
  EXPECT_EQ(read->last_modified, index.last_modified);
  ASSERT_EQ(read->slices.size(), 3u);
  EXPECT_EQ(read->slices[1].done, 17u);
  EXPECT_EQ(read->slices[2].done, 5u);
  EXPECT_EQ(DoneBytes(*read), 1022u);
  EXPECT_EQ(FirstMissingByte(*read), 1017u);
  EXPECT_EQ(WrittenExtent(*read), 2005u);
  EXPECT_FALSE(IsComplete(*read));
  EXPECT_FALSE(std::filesystem::exists(folder_ / L"a.7z.partial.index.tmp"));
}

TEST_F(ResumeIndexTest, RefusesDamagedOrInconsistentText) {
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
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(ReadResumeIndex(path_).has_value(), std::string(c.name) == "good") << c.name;
  }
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
      EXPECT_LE(slice.length(), kMaxSliceSize);
      expected_begin = slice.end;
    }
    EXPECT_EQ(expected_begin, c.size);
    if (c.size >= kMinSliceSize * kSlicesPerConnection * c.connections) {
      EXPECT_GE(slices.size(), static_cast<size_t>(c.connections) * kSlicesPerConnection) << c.size;
    }
  }
}

}  // namespace
}  // namespace downloader
