// The file a download writes into before it is complete, and the move to
// the target name at the end, so the target never holds a half-written file.
// It lies in a folder the caller holds (a FolderView) and is opened, renamed
// and removed by its name relative to that folder: a link or second name
// planted at the name is refused or removed as itself, never written through.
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
#include <string_view>

#include "foundation/places/folder_entries.h"
#include "foundation/scoped_handle.h"

namespace downloader {

class PartialFile {
 public:
  // Creates a new empty file `name` in the folder in place of whatever had
  // the name (removed as itself, never written into), sparse where the file
  // system allows (writing far into the file then does not zero-fill the
  // gap). False with the error in GetLastError: ERROR_SHARING_VIOLATION,
  // with nothing removed, while another program has the file open for
  // writing.
  bool Create(const FolderView& folder, std::wstring_view name);
  // Opens the file `name` of the folder as it is, when it is a plain file
  // with no other name (false with the error in GetLastError for anything
  // else there, ERROR_FILE_NOT_FOUND when nothing is).
  bool Open(const FolderView& folder, std::wstring_view name);
  bool is_open() const { return handle_.valid(); }
  // Safe from several threads at once: each call names its own offset.
  bool WriteAt(uint64_t offset, const char* data, size_t size);
  // Reads exactly `size` bytes at `offset`; false on a short read.
  bool ReadAt(uint64_t offset, char* data, size_t size) const;
  uint64_t Length() const;
  // Cuts the file at `length` (or extends it).
  bool SetLength(uint64_t length);
  // Renames the open file to `name` in the folder it lies in, replacing a
  // file there.
  bool MoveTo(const FolderView& folder, std::wstring_view name);
  // A second handle to the same open file for reading, renaming and
  // deleting it. The file keeps the sharing it was opened with while either
  // handle is open.
  ScopedFileHandle DuplicateForReading() const;
  void Close() { handle_.reset(); }
  // Deletes the open file through its handle and closes it.
  void Discard();

 private:
  ScopedFileHandle handle_;
};

// Marks the open file (opened with DELETE access) for deletion once every
// handle to it is closed.
bool DeleteOpenFile(HANDLE file);

}  // namespace downloader
