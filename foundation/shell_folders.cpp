#include "foundation/shell_folders.h"

#include <windows.h>
#include <shlobj.h>

#include "foundation/user_impersonation.h"

namespace {

constexpr wchar_t kSystemProfileMarker[] = L"config\\systemprofile";
constexpr size_t kFolderPathChars = 1024;

}  // namespace

bool IsRunningAsSystemProfile() {
  wchar_t path[MAX_PATH + 1] = {};
  // Asked without creating it: the folder is the user's to make.
  if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE)) return false;
  return std::wstring_view(path).find(kSystemProfileMarker) != std::wstring_view::npos;
}

std::optional<std::wstring> GetShellFolderPath(int csidl) {
  csidl &= ~CSIDL_FLAG_CREATE;
  UserImpersonation as_user;
  if (IsUserHiveSwitchOn() && IsRunningAsSystemProfile()) as_user = ImpersonateConsoleUser();
  wchar_t path[kFolderPathChars] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return std::nullopt;
  return std::wstring(path);
}
