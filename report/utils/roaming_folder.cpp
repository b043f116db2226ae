#include "report/utils/roaming_folder.h"

#include <windows.h>
#include <shlobj.h>

namespace Trovel {

std::wstring RoamingFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return {};
  }
  return folder;
}

}  // namespace Trovel
