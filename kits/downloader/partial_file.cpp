#include "kits/downloader/partial_file.h"

#include <winioctl.h>

#include <algorithm>

namespace downloader {

bool PartialFile::OpenWith(const std::filesystem::path& path, DWORD disposition) {
  handle_.reset();
  position_ = kUnknownPosition;
  // Shared for writing: every connection of the download has its own handle.
  handle_.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  return handle_.valid();
}

bool PartialFile::Create(const std::filesystem::path& path) {
  if (!OpenWith(path, CREATE_ALWAYS)) return false;
  DWORD returned = 0;
  DeviceIoControl(handle_.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  return true;
}

bool PartialFile::Open(const std::filesystem::path& path) { return OpenWith(path, OPEN_ALWAYS); }

bool PartialFile::WriteAt(uint64_t offset, const char* data, size_t size) {
  if (offset != position_) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN)) {
      position_ = kUnknownPosition;
      return false;
    }
    position_ = offset;
  }
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_.get(), data, chunk, &written, nullptr) || written == 0) {
      position_ = kUnknownPosition;
      return false;
    }
    position_ += written;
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
