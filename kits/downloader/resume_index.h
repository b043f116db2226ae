// The resume index kept beside a partial download: which file it belongs to
// (url, size, the server's validators) and, slice by slice, how many bytes
// from the slice's start are safely in the partial file. A download that was
// killed continues from it; one whose index does not match starts afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/places/folder_entries.h"

namespace downloader {

struct SliceRecord {
  uint64_t begin = 0;  // first byte of the slice
  uint64_t end = 0;    // one past its last byte
  uint64_t done = 0;   // bytes from `begin` that are written

  uint64_t length() const { return end - begin; }
  bool complete() const { return done == length(); }
};

struct ResumeIndex {
  std::string url;
  uint64_t size = 0;
  std::string etag;           // as the server sent it, quotes included; may be empty
  std::string last_modified;  // may be empty
  std::vector<SliceRecord> slices;  // in file order, together exactly [0, size)
};

// Cuts [0, size) into slices for `connections` connections.
std::vector<SliceRecord> CutIntoSlices(uint64_t size, int connections);

uint64_t DoneBytes(const ResumeIndex& index);
bool IsComplete(const ResumeIndex& index);
// The first byte not yet written; `size` when complete.
uint64_t FirstMissingByte(const ResumeIndex& index);
// One past the furthest byte written: the partial file must be at least this long.
uint64_t WrittenExtent(const ResumeIndex& index);

// The index in the file `name` of the folder, opened by its name relative to
// the folder (a link there is refused). Empty when the file is missing,
// unreadable or not a consistent index.
std::optional<ResumeIndex> ReadResumeIndex(const FolderView& folder, std::wstring_view name);
// Writes a new temporary file beside `name` in the folder and renames it
// over `name` by handle, so a kill leaves either the old or the new index.
// False (the error in GetLastError) when it could not.
bool WriteResumeIndex(const FolderView& folder, std::wstring_view name, const ResumeIndex& index);

}  // namespace downloader
