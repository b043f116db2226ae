#include "src/toast/toast_registration.h"

#include <shobjidl.h>

#include <cstdint>
#include <filesystem>

#include "foundation/places/held_folder.h"
#include "foundation/logger.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "src/toast/icon_file.h"
#include "src/toast/toast_center.h"

namespace {

constexpr wchar_t kDisplayName[] = L"DisplayName";
constexpr wchar_t kIconUri[] = L"IconUri";

// The icon file in the install folder, reached only through folders checked
// on the way from the drive's root (see held_folder.h).
std::wstring WriteInstallerIcon(HMODULE module, WORD icon_group_id, std::wstring_view install_folder) {
  const auto bytes = IconFileBytes(module, icon_group_id);
  if (!bytes) {
    Log("toast icon: the program's icon {} cannot be read", icon_group_id);
    return {};
  }
  const std::filesystem::path folder_path(install_folder);
  std::wstring below_root = folder_path.relative_path().wstring();
  while (below_root.ends_with(L'\\')) below_root.pop_back();
  HeldFolder folder;
  const DWORD error = folder_path.is_absolute() && !below_root.empty()
                          ? HoldFolderBelow(folder_path.root_path().wstring(), below_root,
                                            FolderCreation::kCreateMissing, folder)
                          : ERROR_BAD_PATHNAME;
  if (error != ERROR_SUCCESS) {
    Log("toast icon: the install folder {} cannot be used ({})", WideToUtf8(install_folder), error);
    return {};
  }
  std::wstring path = WriteNewFile(folder, kToastIconFileName, *bytes);
  if (path.empty()) Log("toast icon: {} cannot be written ({})", WideToUtf8(kToastIconFileName), GetLastError());
  return path;
}

}  // namespace

bool WriteToastRegistration(const ToastRegistration& registration) {
  const std::wstring key = std::wstring(kApplicationIdsKey) + L"\\" + registration.id;
  bool written = RegWriteExpandString(HKEY_CURRENT_USER, RegView::k64, key, kDisplayName, registration.display_name);
  if (!registration.icon_file.empty()) {
    written = RegWriteExpandString(HKEY_CURRENT_USER, RegView::k64, key, kIconUri, registration.icon_file) && written;
  }
  return written;
}

void PrepareToastIdentity() { PrepareToastIdentity(&SetCurrentProcessExplicitAppUserModelID); }

void PrepareToastIdentity(SetProcessApplicationId set_process_id) {
  const std::wstring id = ToastApplicationId();
  const ToastRegistration registration{id, id, L""};
  if (!WriteToastRegistration(registration)) Log("toast registration of {} fail", WideToUtf8(id));
  const HRESULT result = set_process_id(id.c_str());
  if (FAILED(result)) {
    Log("SetCurrentProcessExplicitAppUserModelID fail: {:#010x}", static_cast<uint32_t>(result));
    return;
  }
  Log("toast application id {} set", WideToUtf8(id));
}

bool PlaceToastIcon(HMODULE module, WORD icon_group_id, std::wstring_view install_folder) {
  const std::wstring icon = WriteInstallerIcon(module, icon_group_id, install_folder);
  if (icon.empty()) return false;
  const std::wstring id = ToastApplicationId();
  const std::wstring key = std::wstring(kApplicationIdsKey) + L"\\" + id;
  if (!RegWriteExpandString(HKEY_CURRENT_USER, RegView::k64, key, kIconUri, icon)) {
    Log("toast icon: the picture of {} cannot be registered", WideToUtf8(id));
    return false;
  }
  return true;
}
