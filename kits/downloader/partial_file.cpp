#include "partial_file.h"

#include <winioctl.h>

#include <algorithm>

namespace downloader {

bool PartialFile::Open(const std::filesystem::path& path, bool truncate) {
  handle_.reset();  // first: the file is not shared for writing
  handle_.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle_) return false;
  DWORD returned = 0;
  DeviceIoControl(handle_.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  return true;
}

bool PartialFile::WriteAt(uint64_t offset, const char* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(handle_.get(), data, chunk, &written, &at) || written == 0) return false;
    offset += written;
    data += written;
    size -= written;
  }
  return true;
}

uint64_t PartialFile::Length() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_.get(), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& target) {
  return MoveFileExW(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace downloader
