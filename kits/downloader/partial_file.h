// The file a download writes into before it is complete: positional writes
// from several connections at once, and the move to the target path at the
// end, so the target never holds a half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "scoped_handle.h"

namespace downloader {

class PartialFile {
 public:
  // Opens or creates `path`; `truncate` empties it. Sparse where the file
  // system allows, so writing far into the file does not zero-fill the gap.
  bool Open(const std::filesystem::path& path, bool truncate);
  // Safe from several threads at once (each write names its own offset).
  bool WriteAt(uint64_t offset, const char* data, size_t size);
  // Current length of the open file.
  uint64_t Length() const;
  void Close() { handle_.reset(); }
  bool is_open() const { return handle_.valid(); }

 private:
  ScopedFileHandle handle_;
};

// Replaces `target` with the closed file `from`.
bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& target);

}  // namespace downloader
