#include "report/params/ini_paths.h"

#include <windows.h>
#include <shlobj.h>

#include <mutex>
#include <optional>

#include "report/trovel_config.h"
#include "report/utils/module_path.h"
#include "report/utils/text_conversion.h"

namespace Trovel {
namespace {

constexpr wchar_t kMakerFolder[] = L"Morvale";
constexpr wchar_t kLogIdFolder[] = L"TrovelConfig";
constexpr wchar_t kSeqTimeFolder[] = L"TvConfig";

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring RoamingFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return {};
  }
  std::wstring path = folder;
  if (!IsDirectory(path)) CreateFolderChain(path);
  return path;
}

class FixedIniPath {
 public:
  explicit FixedIniPath(const wchar_t* subfolder) : subfolder_(subfolder) {}

  std::wstring Get() {
    std::lock_guard lock(mutex_);
    if (path_) return *path_;
    const std::wstring key = Utf8ToWide(LibraryConfig().app_key);
    if (key.empty()) return {};
    path_ = IniPathIn(RoamingFolder(), subfolder_, key);
    CreateFolderChain(path_->substr(0, path_->find_last_of(L'\\')));
    return *path_;
  }

 private:
  const wchar_t* subfolder_;
  std::mutex mutex_;
  std::optional<std::wstring> path_;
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
