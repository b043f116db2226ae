#include "kits/downloader/resume_index.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string_view>

#include "foundation/scoped_handle.h"
#include "kits/downloader/download_constants.h"
#include "kits/downloader/partial_file.h"

namespace downloader {
namespace {

constexpr std::string_view kHeader = "pellora-download-index 1";

std::optional<uint64_t> ReadNumber(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "name value" lines; the value is the rest of the line and may be empty.
bool SplitLine(std::string_view line, std::string_view& name, std::string_view& value) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) {
    name = line;
    value = {};
  } else {
    name = line.substr(0, space);
    value = line.substr(space + 1);
  }
  return !name.empty();
}

// "<begin> <end> <done>"
std::optional<SliceRecord> ReadSlice(std::string_view text) {
  uint64_t numbers[3] = {};
  for (size_t i = 0; i < std::size(numbers); ++i) {
    const size_t space = text.find(' ');
    const bool last = i + 1 == std::size(numbers);
    if (last != (space == std::string_view::npos)) return std::nullopt;
    const auto number = ReadNumber(text.substr(0, space));
    if (!number) return std::nullopt;
    numbers[i] = *number;
    if (!last) text.remove_prefix(space + 1);
  }
  SliceRecord slice{numbers[0], numbers[1], numbers[2]};
  if (slice.end <= slice.begin || slice.done > slice.length()) return std::nullopt;
  return slice;
}

bool Consistent(const ResumeIndex& index) {
  if (index.url.empty() || index.size == 0 || index.slices.empty()) return false;
  uint64_t expected_begin = 0;
  for (const SliceRecord& slice : index.slices) {
    if (slice.begin != expected_begin) return false;
    expected_begin = slice.end;
  }
  return expected_begin == index.size;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::vector<SliceRecord> CutIntoSlices(uint64_t size, int connections) {
  std::vector<SliceRecord> slices;
  if (size == 0) return slices;
  const uint64_t wanted = static_cast<uint64_t>(std::max(connections, 1)) * kSlicesPerConnection;
  const uint64_t slice_size = std::clamp((size + wanted - 1) / wanted, kMinSliceSize, kMaxSliceSize);
  for (uint64_t begin = 0; begin < size; begin += slice_size) {
    slices.push_back({begin, std::min(begin + slice_size, size), 0});
  }
  return slices;
}

uint64_t DoneBytes(const ResumeIndex& index) {
  uint64_t done = 0;
  for (const SliceRecord& slice : index.slices) done += slice.done;
  return done;
}

bool IsComplete(const ResumeIndex& index) {
  return std::all_of(index.slices.begin(), index.slices.end(), [](const SliceRecord& s) { return s.complete(); });
}

uint64_t FirstMissingByte(const ResumeIndex& index) {
  for (const SliceRecord& slice : index.slices) {
    if (!slice.complete()) return slice.begin + slice.done;
  }
  return index.size;
}

uint64_t WrittenExtent(const ResumeIndex& index) {
  uint64_t extent = 0;
  for (const SliceRecord& slice : index.slices) {
    if (slice.done > 0) extent = std::max(extent, slice.begin + slice.done);
  }
  return extent;
}

std::optional<ResumeIndex> ReadResumeIndex(const FolderView& folder, std::wstring_view name) {
  // Whoever can write the folder can write the index: it is read as untrusted
  // text, of bounded length, and used only when its slices tile the file.
  ScopedFileHandle file;
  if (OpenFolderEntry(folder, name, {.access = GENERIC_READ, .share = FILE_SHARE_READ}, file)) return std::nullopt;
  std::string text(kMaxIndexBytes + 1, '\0');
  size_t length = 0;
  while (length < text.size()) {
    DWORD read = 0;
    if (!ReadFile(file.get(), text.data() + length, static_cast<DWORD>(text.size() - length), &read, nullptr)) {
      return std::nullopt;
    }
    if (read == 0) break;
    length += read;
  }
  if (length > kMaxIndexBytes) return std::nullopt;
  text.resize(length);
  std::istringstream in(std::move(text));
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return std::nullopt;
  ResumeIndex index;
  bool have_size = false;
  while (std::getline(in, line)) {
    std::string_view name, value;
    if (!SplitLine(line, name, value)) return std::nullopt;
    if (name == "url") {
      index.url = value;
    } else if (name == "size") {
      const auto size = ReadNumber(value);
      if (!size) return std::nullopt;
      index.size = *size;
      have_size = true;
    } else if (name == "etag") {
      index.etag = value;
    } else if (name == "last-modified") {
      index.last_modified = value;
    } else if (name == "slice") {
      const auto slice = ReadSlice(value);
      if (!slice || index.slices.size() == kMaxIndexSlices) return std::nullopt;
      index.slices.push_back(*slice);
    } else if (name != "end") {
      return std::nullopt;
    } else {
      // "end" closes a fully written index; anything after it is ignored.
      if (!have_size || !Consistent(index)) return std::nullopt;
      return index;
    }
  }
  return std::nullopt;
}

bool WriteResumeIndex(const FolderView& folder, std::wstring_view name, const ResumeIndex& index) {
  if (!Consistent(index) || HasLineBreak(index.url) || HasLineBreak(index.etag) ||
      HasLineBreak(index.last_modified)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  std::ostringstream text;
  text << kHeader << '\n'
       << "url " << index.url << '\n'
       << "size " << index.size << '\n'
       << "etag " << index.etag << '\n'
       << "last-modified " << index.last_modified << '\n';
  for (const SliceRecord& slice : index.slices) {
    text << "slice " << slice.begin << ' ' << slice.end << ' ' << slice.done << '\n';
  }
  text << "end\n";

  const std::wstring temporary = std::wstring(name) + L".tmp";
  // A new file: whatever has its name is removed as itself, never written
  // into.
  ScopedFileHandle out;
  if (const DWORD error = ReplaceFolderEntry(folder, temporary, GENERIC_WRITE | DELETE, 0, out)) {
    SetLastError(error);
    return false;
  }
  const std::string bytes = text.str();
  DWORD written = 0;
  const bool wrote = WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  if (!wrote || written != bytes.size()) {
    const DWORD error = wrote ? ERROR_WRITE_FAULT : GetLastError();
    DeleteOpenFile(out.get());
    SetLastError(error);
    return false;
  }
  if (const DWORD error = RenameFolderEntry(folder, out.get(), name, true)) {
    DeleteOpenFile(out.get());
    SetLastError(error);
    return false;
  }
  return true;
}

}  // namespace downloader
