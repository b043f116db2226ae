/*
 * Tests QueuedWriter, which takes writes on the caller's thread and carries them out on writer
 * threads through a bounded queue. Files come from open handles through Add, or are made in a held
 * folder through Create. Write queues bytes, Close finishes a file, and Drain returns the failure,
 * if any, once the queued work has run. After a write or create fails, later Write and Close calls
 * return that failure's code, yet the files still end up closed. A later Create of the same path
 * in another letter case replaces the earlier file.
 */
#include "kits/archive/queued_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"

namespace archive {
namespace {

class QueuedWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Holds the test folder itself (empty relative path, no creation); 0 means success, and View
    // later passes the hold to Create.
    ASSERT_EQ(HoldFolderBelow(folder_.native(), L"", FolderCreation::kExistingOnly, held_), 0u);
  }
  void TearDown() override {
    // The hold is released before the folder is deleted.
    held_.Release();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  ScopedFileHandle Open(const wchar_t* name, DWORD access) const {
    // OPEN_ALWAYS creates the file if needed; the handle shares reading only.
    return ScopedFileHandle(CreateFileW((folder_ / name).c_str(), access, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  std::string Contents(const wchar_t* name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // True when nobody holds the file open any more: it opens without sharing.
  bool Closed(const wchar_t* name) const {
    return ScopedFileHandle(CreateFileW((folder_ / name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr))
        .valid();
  }

  FolderView View() const { return ViewOf(held_); }

  const std::filesystem::path folder_ = test_support::MakeTempFolder(L"archive-queued-writer-test");
  HeldFolder held_;
};

// Deterministic bytes: each is the top eight bits of a 32-bit linear congruential state started
// from the seed, so a size and seed give the same string every time.
std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  uint32_t state = 2166136261u ^ static_cast<uint32_t>(seed);
  for (char& byte : bytes) {
    state = state * 16777619u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST_F(QueuedWriterTest, FilesArriveWholeInOrderAndStampedThroughASmallQueue) {
  // Chunks smaller than a block are gathered, one is larger than the whole
  // queue; three files share two writer threads, the last one created by
  // the writer over an older file.
  std::ofstream(folder_ / L"c.bin") << std::string(20 << 20, 'x');
  const size_t chunks[] = {1, 4095, size_t{1} << 20, size_t{3} << 20, 7, 100000, (size_t{1} << 20) - 3};
  const wchar_t* names[] = {L"a.bin", L"b.bin", L"c.bin"};
  FILETIME modified{};
  modified.dwHighDateTime = 30000000;  // in 2017
  std::vector<std::string> expected;
  {
    // A 2 MiB queue with two writer threads, smaller than the 3 MiB chunk.
    QueuedWriter writer(size_t{2} << 20, 2);
    for (int index = 0; index < 3; ++index) {
      // Files 0 and 1 come from handles opened here; file 2 is created by the writer over the 20
      // MiB c.bin; only file 1 gets a modification time.
      auto file = index == 2 ? writer.Create(View(), names[index], names[index], std::nullopt)
                             : writer.Add(Open(names[index], GENERIC_WRITE), names[index],
                                          index == 1 ? std::optional<FILETIME>(modified) : std::nullopt);
      std::string written;
      for (size_t size : chunks) {
        // The seed mixes the file index with how much was already written, so chunks differ.
        const std::string chunk = Pattern(size, index * 100 + static_cast<int>(written.size() % 97));
        ASSERT_EQ(writer.Write(file, chunk.data(), chunk.size()), S_OK);
        written += chunk;
      }
      expected.push_back(written);
      ASSERT_EQ(writer.Close(file), S_OK);
    }
    // No failure once all three files are closed.
    EXPECT_FALSE(writer.Drain());
  }
  // These checks run after the writer's scope has ended.
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(testing::Message() << index);
    EXPECT_TRUE(Contents(names[index]) == expected[index]);
    EXPECT_TRUE(Closed(names[index]));
  }
  WIN32_FILE_ATTRIBUTE_DATA stamped{};
  ASSERT_TRUE(GetFileAttributesExW((folder_ / names[1]).c_str(), GetFileExInfoStandard, &stamped));
  // File 1 carries the given time as its last write time.
  EXPECT_EQ(CompareFileTime(&stamped.ftLastWriteTime, &modified), 0);
}

TEST_F(QueuedWriterTest, AFailedWriteFailsEveryLaterCallAndStillClosesTheFiles) {
  // A handle opened for reading only: its writes fail on the writer thread.
  QueuedWriter writer(size_t{2} << 20, 1);
  // A read-only handle, so the queued write fails on the writer thread.
  auto refused = writer.Add(Open(L"refused.bin", GENERIC_READ), L"refused.bin", std::nullopt);
  const std::string block = Pattern(size_t{1} << 20, 1);
  ASSERT_EQ(writer.Write(refused, block.data(), block.size()), S_OK);  // only queued so far
  // Drain reports the failure with its code and the file's name.
  const std::optional<QueuedWriter::Failure> failure = writer.Drain();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(failure->file, L"refused.bin");

  // A file added after the failure is never written: its Write and both Close calls return the
  // stored code, and later.bin stays empty.
  auto later = writer.Add(Open(L"later.bin", GENERIC_WRITE), L"later.bin", std::nullopt);
  EXPECT_EQ(writer.Write(later, block.data(), block.size()), failure->code);
  EXPECT_EQ(writer.Close(refused), failure->code);
  EXPECT_EQ(writer.Close(later), failure->code);
  // The failure is still reported by a second Drain.
  EXPECT_TRUE(writer.Drain());
  EXPECT_TRUE(Closed(L"refused.bin"));
  EXPECT_TRUE(Closed(L"later.bin"));
  EXPECT_EQ(Contents(L"later.bin"), "");
}

TEST_F(QueuedWriterTest, ALaterFileOfTheSamePathInAnyCaseReplacesTheEarlierOne) {
  const std::string first = Pattern(size_t{6} << 20, 1);
  {
    // A 16 MiB queue and four threads; the 6 MiB first file fits in it whole.
    QueuedWriter writer(size_t{16} << 20, 4);
    auto earlier = writer.Create(View(), L"Same.bin", L"Same.bin", std::nullopt);
    ASSERT_EQ(writer.Write(earlier, first.data(), first.size()), S_OK);
    ASSERT_EQ(writer.Close(earlier), S_OK);
    // Two other files come between the two files of the same path.
    for (const wchar_t* name : {L"other1.bin", L"other2.bin"}) {
      auto other = writer.Create(View(), name, name, std::nullopt);
      ASSERT_EQ(writer.Close(other), S_OK);
    }
    // SAME.bin differs from Same.bin only in case, which names the same file on Windows.
    auto later = writer.Create(View(), L"SAME.bin", L"SAME.bin", std::nullopt);
    ASSERT_EQ(writer.Write(later, "later", 5), S_OK);
    ASSERT_EQ(writer.Close(later), S_OK);
    EXPECT_FALSE(writer.Drain());
  }
  // Read through a third spelling; only the later five bytes remain.
  EXPECT_TRUE(Contents(L"same.bin") == "later");
}

TEST_F(QueuedWriterTest, AFileThatCannotBeCreatedFailsTheWritesAfterIt) {
  // A file of that name that someone holds without sharing its deletion
  // cannot be removed to make room for the new one.
  const ScopedFileHandle holder(CreateFileW((folder_ / L"x.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  QueuedWriter writer(size_t{2} << 20, 2);
  auto missing = writer.Create(View(), L"x.bin", L"x.bin", std::nullopt);
  // The creation fails on a writer thread; Drain returns it marked as creating.
  const std::optional<QueuedWriter::Failure> failure = writer.Drain();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(failure->file, L"x.bin");
  EXPECT_TRUE(failure->creating);
  // Writing to and closing the file that was never made return the same code.
  EXPECT_EQ(writer.Write(missing, "abc", 3), failure->code);
  EXPECT_EQ(writer.Close(missing), failure->code);
}

}  // namespace
}  // namespace archive
