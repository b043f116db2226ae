// The file a download writes into before it is complete, and the move to
// the target path at the end, so the target never holds a half-written file.
//
// The run opens it once and holds it from the first byte written until the
// move and beyond: shared for reading only, so no other process can open it
// for writing (nor rename or delete it) while the run has it. Every
// connection writes through that one handle at explicit offsets, the digest
// reads back through it, and the move renames the open file, so it is never
// closed between the download and whoever takes the finished file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "foundation/scoped_handle.h"

namespace downloader {

class PartialFile {
 public:
  // Creates a new empty file at `path` in place of whatever had the name
  // (never writing into it), sparse where the file system allows (writing far
  // into the file then does not zero-fill the gap).
  bool Create(const std::filesystem::path& path);
  // Opens the file at `path` as it is, when it is a plain file with no other
  // name (false with ERROR_FILE_INVALID for anything else there).
  bool Open(const std::filesystem::path& path);
  bool is_open() const { return handle_.valid(); }
  // Safe from several threads at once: each call names its own offset.
  bool WriteAt(uint64_t offset, const char* data, size_t size);
  // Reads exactly `size` bytes at `offset`; false on a short read.
  bool ReadAt(uint64_t offset, char* data, size_t size) const;
  uint64_t Length() const;
  // Cuts the file at `length` (or extends it).
  bool SetLength(uint64_t length);
  // Renames the open file to `target`, replacing a file there.
  bool MoveTo(const std::filesystem::path& target);
  // A second handle to the same open file for reading, renaming and
  // deleting it. The file keeps the sharing it was opened with while either
  // handle is open.
  ScopedFileHandle DuplicateForReading() const;
  void Close() { handle_.reset(); }

 private:
  ScopedFileHandle handle_;
};

// Renames the open file (opened with DELETE access) to `target`, replacing a
// file there.
bool RenameOpenFile(HANDLE file, const std::filesystem::path& target);
// Marks the open file (opened with DELETE access) for deletion once every
// handle to it is closed.
bool DeleteOpenFile(HANDLE file);

}  // namespace downloader
