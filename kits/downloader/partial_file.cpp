#include "kits/downloader/partial_file.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/create_or_replace_file.h"

namespace downloader {

namespace {

// DELETE lets the open file be renamed into place. Sharing reading only: an
// open for writing by anyone else fails with a sharing violation.
constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
constexpr DWORD kSharing = FILE_SHARE_READ;
constexpr size_t kMaxPiece = 1u << 30;

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

bool PartialFile::Create(const std::filesystem::path& path) {
  handle_.reset();  // a handle held here would refuse the new open
  handle_.reset(CreateOrReplaceFile(path.native(), kAccess, kSharing, FILE_ATTRIBUTE_NORMAL));
  if (!handle_) return false;
  DWORD returned = 0;
  DeviceIoControl(handle_.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  return true;
}

bool PartialFile::Open(const std::filesystem::path& path) {
  handle_.reset();
  handle_.reset(
      CreateFileW(path.c_str(), kAccess, kSharing, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle_) return false;
  // Only the kit's own file is continued: a link, or a second name of a file
  // elsewhere, planted in its place would have the download written into
  // whatever it names.
  FILE_STANDARD_INFO standard{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle_.get(), FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(handle_.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      standard.NumberOfLinks != 1 || standard.Directory || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
    handle_.reset();
    SetLastError(ERROR_FILE_INVALID);
    return false;
  }
  return true;
}

bool PartialFile::WriteAt(uint64_t offset, const char* data, size_t size) {
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(std::min(size, kMaxPiece));
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    if (!WriteFile(handle_.get(), data, piece, &written, &at) || written == 0) return false;
    offset += written;
    data += written;
    size -= written;
  }
  return true;
}

bool PartialFile::ReadAt(uint64_t offset, char* data, size_t size) const {
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(std::min(size, kMaxPiece));
    OVERLAPPED at = At(offset);
    DWORD read = 0;
    if (!ReadFile(handle_.get(), data, piece, &read, &at) || read == 0) return false;
    offset += read;
    data += read;
    size -= read;
  }
  return true;
}

uint64_t PartialFile::Length() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_.get(), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool PartialFile::SetLength(uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return SetFileInformationByHandle(handle_.get(), FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool PartialFile::MoveTo(const std::filesystem::path& target) { return RenameOpenFile(handle_.get(), target); }

ScopedFileHandle PartialFile::DuplicateForReading() const {
  ScopedFileHandle copy;
  if (!handle_) return copy;
  DuplicateHandle(GetCurrentProcess(), handle_.get(), GetCurrentProcess(), copy.receive(), GENERIC_READ | DELETE, FALSE,
                  0);
  return copy;
}

bool RenameOpenFile(HANDLE file, const std::filesystem::path& target) {
  const std::wstring& name = target.native();
  const size_t name_bytes = name.size() * sizeof(wchar_t);
  const size_t total = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
  const auto buffer = std::make_unique<std::byte[]>(total);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, name.c_str(), name_bytes + sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(total)) != 0;
}

bool DeleteOpenFile(HANDLE file) {
  FILE_DISPOSITION_INFO remove{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove) != 0;
}

}  // namespace downloader
