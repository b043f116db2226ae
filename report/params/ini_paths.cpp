#include "report/params/ini_paths.h"

#include <windows.h>

#include <mutex>
#include <optional>

#include "report/log/log_record.h"
#include "report/trovel_config.h"
#include "report/utils/held_file.h"
#include "report/utils/module_path.h"
#include "report/utils/roaming_folder.h"
#include "report/utils/text_conversion.h"
#include "report/utils/user_files_scope.h"

namespace Trovel {
namespace {

constexpr wchar_t kMakerFolder[] = L"Morvale";
constexpr wchar_t kLogIdFolder[] = L"TrovelConfig";
constexpr wchar_t kSeqTimeFolder[] = L"TvConfig";

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folders and the file stay held for as long as the path is handed out:
// for the rest of the process.
class FixedIniPath {
 public:
  explicit FixedIniPath(const wchar_t* subfolder) : subfolder_(subfolder) {}

  std::wstring Get() {
    std::lock_guard lock(mutex_);
    if (path_) return *path_;
    const std::wstring key = Utf8ToWide(LibraryConfig().app_key);
    if (key.empty()) return {};
    path_ = HoldIniPathIn(RoamingFolder(), subfolder_, key, hold_);
    return *path_;
  }

 private:
  const wchar_t* subfolder_;
  std::mutex mutex_;
  std::optional<std::wstring> path_;
  IniHold hold_;
};

}  // namespace

// Never destroyed: every report reads them, also one made while the process
// exits.
std::wstring GetTrovelConfigIniPath() {
  static FixedIniPath* const path = new FixedIniPath(kLogIdFolder);
  return path->Get();
}

std::wstring GetTvConfigIniPath() {
  static FixedIniPath* const path = new FixedIniPath(kSeqTimeFolder);
  return path->Get();
}

std::wstring IniPathIn(const std::wstring& roaming_folder, const wchar_t* subfolder, const std::wstring& key) {
  std::wstring folder = roaming_folder;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder + kMakerFolder + L'\\' + subfolder + L'\\' + key + L".ini";
}

std::wstring HoldIniPathIn(const std::wstring& roaming_folder, const wchar_t* subfolder, const std::wstring& key,
                           IniHold& hold) {
  const UserFilesAccess access = EnterUserFilesScope();
  hold = IniHold();
  if (!access) {
    // The values live in memory for this run.
    TROVEL_LOG(kLogError) << "ini file skipped, no user-files scope: " << WideToUtf8(subfolder);
    return {};
  }
  DWORD error = HoldBelowRoamingFolder(roaming_folder, {kMakerFolder, subfolder}, hold.folders, "ini file");
  std::wstring path;
  if (error == ERROR_SUCCESS) error = HoldFileIn(hold.folders, key + L".ini", hold.file, path);
  if (error != ERROR_SUCCESS) {
    // No value is stored then: the values live in memory for this run.
    TROVEL_LOG(kLogError) << "ini folder refused, error: " << error << ", folder: " << WideToUtf8(subfolder);
    hold = IniHold();
    return {};
  }
  return path;
}

bool CreateFolderChain(const std::wstring& path) {
  std::wstring normal;
  normal.reserve(path.size() + 1);
  for (wchar_t c : path) {
    if (c == L'/') c = L'\\';
    if (c == L'\\' && !normal.empty() && normal.back() == L'\\') continue;
    normal += c;
  }
  const size_t first = normal.find(L'\\');
  if (first == std::wstring::npos || first < 2) return false;
  if (normal.back() != L'\\') normal += L'\\';
  for (size_t slash = normal.find(L'\\'); slash != std::wstring::npos; slash = normal.find(L'\\', slash + 1)) {
    const std::wstring part = normal.substr(0, slash);
    if (IsDirectory(part)) continue;
    if (!CreateDirectoryW(part.c_str(), nullptr)) return false;
  }
  return true;
}

std::wstring GetProcessFileName() {
  const std::wstring path = ExecutablePath();
  const size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace Trovel
