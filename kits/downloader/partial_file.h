// The file a download writes into before it is complete, and the move to
// the target path at the end, so the target never holds a half-written file.
// Each connection writes through its own `PartialFile`: consecutive writes
// then need no seek, which keeps each write a single system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "foundation/scoped_handle.h"

namespace downloader {

class PartialFile {
 public:
  // Creates `path` empty, sparse where the file system allows (writing far
  // into the file then does not zero-fill the gap).
  bool Create(const std::filesystem::path& path);
  // Opens `path` as it is, creating it empty when missing.
  bool Open(const std::filesystem::path& path);
  // One thread at a time per object.
  bool WriteAt(uint64_t offset, const char* data, size_t size);
  uint64_t Length() const;
  void Close() { handle_.reset(); }

 private:
  // Holds `handle` (closing the one held before); false when it is invalid.
  bool Take(HANDLE handle);

  ScopedFileHandle handle_;
  uint64_t position_ = kUnknownPosition;
  static constexpr uint64_t kUnknownPosition = std::numeric_limits<uint64_t>::max();
};

// Replaces `target` with the closed file `from`.
bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& target);

}  // namespace downloader
