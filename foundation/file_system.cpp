#include "foundation/file_system.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/scoped_handle.h"

namespace {

constexpr std::chrono::milliseconds kRemoveRetryPause{100};

void ClearReadOnly(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

using KeepEntry = std::function<bool(std::wstring_view name)>;

bool IsPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void RemoveContents(const std::wstring& folder, const KeepEntry* keep);

// One entry as the folder's listing described it: a link (to a folder or a
// file) is removed itself, a plain folder emptied first.
void RemoveEntry(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
    return;
  }
  ClearReadOnly(path, attributes);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveContents(path, nullptr);
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

// Empties a plain folder while holding it; a folder that turned into a link
// since it was listed is left to the caller, who removes it as a link.
void RemoveContents(const std::wstring& folder, const KeepEntry* keep) {
  const ScopedFileHandle held = HoldPlainFolder(folder);
  if (!held) return;
  WIN32_FIND_DATAW data{};
  ScopedFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (keep && (*keep)(name)) continue;
    RemoveEntry(folder + L"\\" + name, data.dwFileAttributes);
  } while (FindNextFileW(find.get(), &data));
}

}  // namespace

ScopedFileHandle HoldPlainFolder(const std::wstring& folder) {
  ScopedFileHandle held(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!held || !GetFileInformationByHandleEx(held.get(), FileAttributeTagInfo, &info, sizeof info) ||
      !IsPlainFolder(info.FileAttributes)) {
    return {};
  }
  return held;
}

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
  const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
  if (!link) ClearReadOnly(folder, attributes);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(folder.c_str()) != FALSE;
  if (!link) RemoveContents(folder, nullptr);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRemoveRetryPause);
    if (RemoveDirectoryW(folder.c_str())) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_DIR_NOT_EMPTY && error != ERROR_ACCESS_DENIED) break;
  }
  return !FileExists(folder);
}

bool RemoveFolderContents(std::wstring_view path, const std::function<bool(std::wstring_view name)>& keep) {
  const std::wstring folder(path);
  if (!IsPlainFolder(GetFileAttributesW(folder.c_str()))) return false;
  RemoveContents(folder, &keep);
  return true;
}
