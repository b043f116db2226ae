#include "foundation/places/program_work_folder.h"

#include "foundation/places/admin_only_folder.h"
#include "foundation/places/drive_root_folder.h"
#include "foundation/logger.h"
#include "foundation/product_names.h"
#include "foundation/places/temp_folders.h"
#include "foundation/text_encoding.h"

namespace {

std::wstring WithoutTrailingSeparator(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// Below the user's temporary folder: the product's temporary folder
// `product` (held by the temporary-folder service, named by its final path),
// the folders of `sub_path` before its last name made there as the user's,
// the last one taken.
DWORD TakeBelowUserTemp(const std::wstring& product, std::wstring_view sub_path, HeldFolder& held) {
  const size_t last = sub_path.rfind(L'\\');
  if (last != std::wstring_view::npos) {
    HeldFolder above;
    if (const DWORD error = HoldFolderBelow(product, sub_path.substr(0, last), FolderCreation::kCreateMissing, above)) {
      return error;
    }
  }
  return TakeAdminOnlyFolder(product, sub_path, held);
}

// Below the system's temporary folder: each folder from "Morvale" down taken
// administrators-only in turn, so every folder on the way is.
DWORD TakeBelowSystemTemp(std::wstring_view sub_path, HeldFolder& held) {
  const std::wstring system_temp = SystemTempFolder();
  if (system_temp.empty()) return ERROR_PATH_NOT_FOUND;
  if (!LiesOnLocalFixedDrive(system_temp)) return kErrorNotLocalFixedDrive;
  const std::wstring full = std::wstring(product_names::kVendor) + L"\\" + product_names::kProduct + L"\\" +
                            std::wstring(sub_path);
  for (size_t end = full.find(L'\\');; end = full.find(L'\\', end + 1)) {
    HeldFolder level;
    if (const DWORD error = TakeAdminOnlyFolder(system_temp, full.substr(0, end), level)) return error;
    if (end == std::wstring::npos) {
      held = std::move(level);
      return ERROR_SUCCESS;
    }
  }
}

}  // namespace

std::wstring SystemTempFolder() {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return WithoutTrailingSeparator(windows) + L"\\Temp";
}

DWORD TakeProgramWorkFolder(std::wstring_view sub_path, HeldFolder& held) {
  held = HeldFolder();
  if (sub_path.empty()) return ERROR_BAD_PATHNAME;
  // Where the product's temporary folder really lies: its held final path,
  // not the text of TMP, which a link on the way can send to another volume.
  const std::wstring product = WithoutTrailingSeparator(GetTempProductDir(0));
  if (!product.empty() && LiesOnLocalFixedDrive(product)) return TakeBelowUserTemp(product, sub_path, held);
  Log("temporary folder not on a local fixed drive, programs go below the system's: {}",
      WideToUtf8(product.empty() ? GetUserTempFolder() : product));
  return TakeBelowSystemTemp(sub_path, held);
}
