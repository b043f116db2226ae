#include "src/impl/checked_archive.h"

#include "foundation/md5.h"

ScopedFileHandle OpenArchiveForReading(const std::wstring& path) {
  return ScopedFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

CheckedArchive DigestArchive(const std::wstring& path) {
  CheckedArchive archive{.path = path};
  archive.handle = OpenArchiveForReading(path);
  archive.md5 = archive.handle ? Md5OpenFile(archive.handle.get()) : Md5File(path);
  return archive;
}
