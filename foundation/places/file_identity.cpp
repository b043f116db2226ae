#include "foundation/places/file_identity.h"

#include "foundation/scoped_handle.h"

bool NamesOpenFile(const std::wstring& path, HANDLE file) {
  const ScopedFileHandle named(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION named_info{}, file_info{};
  if (!named || !GetFileInformationByHandle(named.get(), &named_info) ||
      !GetFileInformationByHandle(file, &file_info)) {
    return false;
  }
  return named_info.dwVolumeSerialNumber == file_info.dwVolumeSerialNumber &&
         named_info.nFileIndexHigh == file_info.nFileIndexHigh && named_info.nFileIndexLow == file_info.nFileIndexLow;
}
