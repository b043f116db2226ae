/*
 * Opens and digests component archives inside a held folder, resolving every name through
 * OpenFolderEntry relative to that folder. DigestArchive first tries the narrow open that
 * OpenArchiveForReading makes and keeps that handle in its result. Only a sharing violation leads
 * to a second, wider open, whose handle is not kept.
 */
#include "src/impl/checked_archive.h"

#include "foundation/md5.h"

DWORD OpenArchiveForReading(const FolderView& folder, const std::wstring& name, ScopedFileHandle& archive) {
  return OpenFolderEntry(folder, name, {.access = GENERIC_READ, .share = FILE_SHARE_READ}, archive);
}

bool ArchivePresent(const FolderView& folder, const std::wstring& name) {
  ScopedFileHandle file;
  // Only attributes are requested and every sharing mode is allowed, so an archive that another
  // process holds open still counts as present.
  return OpenFolderEntry(folder, name,
                         {.access = FILE_READ_ATTRIBUTES, .share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
                         file) == 0;
}

std::optional<CheckedArchive> DigestArchive(const FolderView& folder, const std::wstring& name,
                                            const std::wstring& path) {
  CheckedArchive archive{.path = path};
  const DWORD error = OpenArchiveForReading(folder, name, archive.handle);
  if (error == 0) {
    archive.md5 = Md5OpenFile(archive.handle.get());
    return archive;
  }
  // Any other error, such as a missing file, gives nothing.
  if (error != ERROR_SHARING_VIOLATION) return std::nullopt;
  ScopedFileHandle shared;
  // Sharing writing lets this open succeed alongside a writer. `shared` closes on return, so the
  // result's handle stays empty.
  if (OpenFolderEntry(folder, name, {.access = GENERIC_READ, .share = FILE_SHARE_READ | FILE_SHARE_WRITE}, shared)) {
    return std::nullopt;
  }
  archive.md5 = Md5OpenFile(shared.get());
  return archive;
}
