#include "report/utils/roaming_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "report/log/log_record.h"
#include "report/utils/text_conversion.h"

namespace Trovel {

std::wstring RoamingFolder() {
  // No CSIDL_FLAG_CREATE: a folder the user's settings name is not made by
  // a process that may hold more rights than the user.
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
  return folder;
}

DWORD HoldBelowRoamingFolder(const std::wstring& roaming_folder, const std::vector<std::wstring>& names,
                             HeldFolders& held, const char* what) {
  held.LetGo();
  // The roaming folder itself is only opened, never made: "not found" is
  // about it (each folder below is made before it is opened).
  const DWORD error = roaming_folder.empty() ? ERROR_PATH_NOT_FOUND : HoldFolderChain(roaming_folder, names, held);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    TROVEL_LOG(kLogError) << "roaming folder missing, " << what << " skipped: " << WideToUtf8(roaming_folder);
  }
  return error;
}

}  // namespace Trovel
