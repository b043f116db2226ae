#include "kits/downloader/partial_file.h"

#include <winioctl.h>

#include <algorithm>

#include "foundation/create_or_replace_file.h"

namespace downloader {

namespace {

// Shared for writing: every connection of the download has its own handle.
constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

bool PartialFile::Take(HANDLE handle) {
  handle_.reset(handle);
  position_ = kUnknownPosition;
  return handle_.valid();
}

bool PartialFile::Create(const std::filesystem::path& path) {
  handle_.reset();
  if (!Take(CreateOrReplaceFile(path.native(), kAccess, kSharing, FILE_ATTRIBUTE_NORMAL))) return false;
  DWORD returned = 0;
  DeviceIoControl(handle_.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  return true;
}

bool PartialFile::Open(const std::filesystem::path& path) {
  handle_.reset();
  return Take(CreateFileW(path.c_str(), kAccess, kSharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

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
