// The resume index kept beside a partial download: which file it belongs to
// (url, size, the server's validators) and, slice by slice, how many bytes
// from the slice's start are safely in the partial file. A download that was
// killed continues from it; one whose index does not match starts afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Empty when the file is missing, unreadable or not a consistent index.
std::optional<ResumeIndex> ReadResumeIndex(const std::filesystem::path& path);
// Writes a temporary file beside `path` and moves it over `path`, so a kill
// leaves either the old or the new index. False when it could not.
bool WriteResumeIndex(const std::filesystem::path& path, const ResumeIndex& index);

}  // namespace downloader
