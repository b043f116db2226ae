#include "foundation/create_or_replace_file.h"

#include "foundation/scoped_handle.h"

HANDLE CreateOrReplaceFile(const std::wstring& path, DWORD access, DWORD share, DWORD attributes) {
  HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, CREATE_NEW, attributes, nullptr);
  if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  {
    // The name itself, not what a link names; shared for reading only, so a
    // writer elsewhere keeps its file.
    const ScopedFileHandle existing(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!existing) return INVALID_HANDLE_VALUE;
    FILE_DISPOSITION_INFO remove{TRUE};
    if (!SetFileInformationByHandle(existing.get(), FileDispositionInfo, &remove, sizeof remove)) {
      return INVALID_HANDLE_VALUE;
    }
  }
  return CreateFileW(path.c_str(), access, share, nullptr, CREATE_NEW, attributes, nullptr);
}
