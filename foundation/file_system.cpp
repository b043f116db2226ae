#include "file_system.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "scoped_handle.h"

namespace {

constexpr std::chrono::milliseconds kRemoveRetryPause{100};

void ClearReadOnly(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

void RemoveContents(const std::wstring& folder) {
  WIN32_FIND_DATAW data{};
  ScopedFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    ClearReadOnly(path, data.dwFileAttributes);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A junction or directory link goes alone; what it points at stays.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) RemoveContents(path);
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(find.get(), &data));
}

}  // namespace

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

bool RemoveFolderTree(std::wstring_view path, int attempts) {
  const std::wstring folder(path);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return !FileExists(folder);
  ClearReadOnly(folder, attributes);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(folder.c_str()) != FALSE;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) RemoveContents(folder);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRemoveRetryPause);
    if (RemoveDirectoryW(folder.c_str())) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_DIR_NOT_EMPTY && error != ERROR_ACCESS_DENIED) break;
  }
  return !FileExists(folder);
}
