#include "install_resources.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "scoped_handle.h"
#include "temp_folders.h"

namespace {

namespace fs = std::filesystem;

constexpr TempFolder kInstallResources = 2;
constexpr int kClearRetries = 10;

// A sub-folder named after a process id that still runs belongs to a live
// installer.
bool BelongsToRunningProcess(const fs::path& entry) {
  const std::wstring name = entry.filename().wstring();
  if (name.empty() || name.size() > 10 || name.find_first_not_of(L"0123456789") != std::wstring::npos) {
    return false;
  }
  const DWORD pid = static_cast<DWORD>(std::stoul(name));
  if (pid == GetCurrentProcessId()) return false;
  ScopedKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace

std::wstring InstallResourcesFolder() {
  const fs::path folder = fs::path(GetTempProductDir(kInstallResources)) / std::to_wstring(GetCurrentProcessId());
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder.wstring();
}

void ClearInstallResources() {
  const fs::path folder = GetTempProductDir(kInstallResources);
  if (RemoveDirectoryW(folder.c_str()) || GetLastError() != ERROR_DIR_NOT_EMPTY) return;
  bool kept = false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (BelongsToRunningProcess(entry.path())) {
      kept = true;
      continue;
    }
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
  if (kept) return;
  for (int attempt = 0; attempt < kClearRetries; ++attempt) {
    if (RemoveDirectoryW(folder.c_str())) return;
    const DWORD error = GetLastError();
    if (error != ERROR_DIR_NOT_EMPTY && error != ERROR_ACCESS_DENIED) return;
  }
}
