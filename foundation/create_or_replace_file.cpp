#include "foundation/create_or_replace_file.h"

HANDLE CreateOrReplaceFile(const std::wstring& path, DWORD access, DWORD share, DWORD attributes) {
  HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, CREATE_NEW, attributes, nullptr);
  if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  return CreateFileW(path.c_str(), access, share, nullptr, CREATE_ALWAYS, attributes, nullptr);
}
