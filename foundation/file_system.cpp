#include "foundation/file_system.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

bool FileExists(std::wstring_view path) {
  const std::wstring text(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return GetFileAttributesExW(text.c_str(), GetFileExInfoStandard, &data) != FALSE;
}

bool CreateDirectoriesIfMissing(std::wstring_view path) {
  if (FileExists(path)) return true;
  std::error_code error;
  return std::filesystem::create_directories(std::filesystem::path(path), error);
}
