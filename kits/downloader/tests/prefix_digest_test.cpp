#include "kits/downloader/prefix_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/md5.h"
#include "tests/support/process_runner.h"

namespace downloader {
namespace {

constexpr size_t kSize = 6 << 20;  // several of the digest's read blocks

class PrefixDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HoldFolderBelow(folder_.native(), L"", FolderCreation::kExistingOnly, held_), 0u);
    ASSERT_TRUE(file_.Create(ViewOf(held_), L"a.7z.partial")) << GetLastError();
    content_.resize(kSize);
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>(i * 31 + i / 4096);
    ASSERT_TRUE(file_.WriteAt(0, content_.data(), content_.size()));
  }

  std::filesystem::path folder_ = test_support::MakeTempFolder(L"prefix-digest");
  HeldFolder held_;
  PartialFile file_;
  std::string content_;
};

TEST_F(PrefixDigestTest, FinishDigestsWhatTheThreadHasNotRead) {
  // The thread is told nothing is written: Finish reads it all.
  PrefixDigest digest(file_, [] { return uint64_t{0}; });
  EXPECT_EQ(digest.Finish(kSize, [] { return false; }),
            Md5String(content_.data(), static_cast<uint32_t>(content_.size())));
}

// A stop while the download finishes ends the digest of the rest at its next
// block instead of reading the whole file: the stop of a resumed download
// waits for no digest of an earlier run's bytes.
TEST_F(PrefixDigestTest, FinishGivesWayToAnEnd) {
  PrefixDigest digest(file_, [] { return uint64_t{0}; });
  int checks = 0;
  EXPECT_EQ(digest.Finish(kSize, [&checks] { return ++checks > 1; }), std::nullopt);
  EXPECT_EQ(checks, 2) << "one block read, then the end";
}

}  // namespace
}  // namespace downloader
