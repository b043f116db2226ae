#include "kits/downloader/partial_file.h"

#include <winioctl.h>

#include <algorithm>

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

bool PartialFile::Create(const FolderView& folder, std::wstring_view name) {
  handle_.reset();  // a handle held here would refuse the new open
  // A file that another program has open for writing, or without sharing
  // its deletion, is not the kit's to take: nothing is removed, and the
  // error is ERROR_SHARING_VIOLATION.
  ScopedFileHandle existing;
  if (OpenFolderEntry(folder, name, {.access = DELETE, .share = kSharing}, existing) == ERROR_SHARING_VIOLATION) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  existing.reset();
  if (const DWORD error = ReplaceFolderEntry(folder, name, kAccess, kSharing, handle_)) {
    SetLastError(error);
    return false;
  }
  DWORD returned = 0;
  DeviceIoControl(handle_.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  return true;
}

bool PartialFile::Open(const FolderView& folder, std::wstring_view name) {
  handle_.reset();
  // Only the kit's own file is continued: a link, or a second name of a file
  // elsewhere, planted in its place is refused, since the download would be
  // written into whatever it names.
  if (const DWORD error = OpenFolderEntry(
          folder, name, {.opening = EntryOpening::kOpenExisting, .access = kAccess, .share = kSharing}, handle_)) {
    SetLastError(error);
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

bool PartialFile::MoveTo(const FolderView& folder, std::wstring_view name) {
  if (const DWORD error = RenameFolderEntry(folder, handle_.get(), name, true)) {
    SetLastError(error);
    return false;
  }
  return true;
}

void PartialFile::Discard() {
  if (handle_) DeleteOpenFile(handle_.get());
  handle_.reset();
}

ScopedFileHandle PartialFile::DuplicateForReading() const {
  ScopedFileHandle copy;
  if (!handle_) return copy;
  DuplicateHandle(GetCurrentProcess(), handle_.get(), GetCurrentProcess(), copy.receive(), GENERIC_READ | DELETE, FALSE,
                  0);
  return copy;
}

bool DeleteOpenFile(HANDLE file) {
  FILE_DISPOSITION_INFO remove{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove) != 0;
}

}  // namespace downloader
