#include "src/tool/install_resources.h"

#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/file_system.h"
#include "foundation/scoped_handle.h"
#include "foundation/temp_folders.h"

namespace {

namespace fs = std::filesystem;

constexpr TempFolder kInstallResources = 2;
constexpr int kClearRetries = 10;

// A sub-folder named after a process id that still runs belongs to a live
// installer.
bool BelongsToRunningProcess(std::wstring_view name) {
  if (name.empty() || name.size() > 10 || name.find_first_not_of(L"0123456789") != std::wstring::npos) {
    return false;
  }
  // Ten digits may name more than a process id holds.
  const unsigned long long number = std::wcstoull(std::wstring(name).c_str(), nullptr, 10);
  if (number > MAXDWORD) return false;
  const auto pid = static_cast<DWORD>(number);
  if (pid == GetCurrentProcessId()) return false;
  ScopedKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace

std::wstring InstallResourcesFolder() {
  const std::wstring root = GetTempProductDir(kInstallResources);
  if (root.empty()) return {};
  const fs::path folder = fs::path(root) / std::to_wstring(GetCurrentProcessId());
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder.wstring();
}

void ClearInstallResources() {
  const std::wstring folder = GetTempProductDir(kInstallResources);
  if (folder.empty()) return;
  if (RemoveDirectoryW(folder.c_str()) || GetLastError() != ERROR_DIR_NOT_EMPTY) return;
  // The folder lies in the user's temporary folder: its contents are removed
  // without following a link, and a link in its place goes alone.
  bool kept = false;
  const bool plain = RemoveFolderContents(folder, [&kept](std::wstring_view name) {
    if (!BelongsToRunningProcess(name)) return false;
    kept = true;
    return true;
  });
  if (kept) return;
  if (!plain) {
    RemoveFolderTree(folder, 1);
    return;
  }
  for (int attempt = 0; attempt < kClearRetries; ++attempt) {
    if (RemoveDirectoryW(folder.c_str())) return;
    const DWORD error = GetLastError();
    if (error != ERROR_DIR_NOT_EMPTY && error != ERROR_ACCESS_DENIED) return;
  }
}
