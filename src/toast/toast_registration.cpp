#include "src/toast/toast_registration.h"

#include <shobjidl.h>

#include <cstdint>

#include "foundation/held_folder.h"
#include "foundation/logger.h"
#include "foundation/registry.h"
#include "foundation/temp_folders.h"
#include "foundation/text_encoding.h"
#include "src/toast/icon_file.h"
#include "src/toast/toast_center.h"

namespace {

constexpr wchar_t kDisplayName[] = L"DisplayName";
constexpr wchar_t kIconUri[] = L"IconUri";

// The icon file in the product's temporary folder, reached only through the
// folders the installer checked on the way (see held_folder.h).
std::wstring WriteInstallerIcon(HMODULE module, WORD icon_group_id) {
  const auto bytes = IconFileBytes(module, icon_group_id);
  if (!bytes) {
    Log("toast icon: the program's icon {} cannot be read", icon_group_id);
    return {};
  }
  HeldFolder folder;
  if (const DWORD error = HoldTempProductDir(0, folder)) {
    Log("toast icon: the product's temporary folder cannot be used ({})", error);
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

void PrepareToastIdentity(HMODULE module, WORD icon_group_id) {
  PrepareToastIdentity(module, icon_group_id, &SetCurrentProcessExplicitAppUserModelID);
}

void PrepareToastIdentity(HMODULE module, WORD icon_group_id, SetProcessApplicationId set_process_id) {
  const std::wstring id = ToastApplicationId();
  const ToastRegistration registration{id, id, WriteInstallerIcon(module, icon_group_id)};
  if (!WriteToastRegistration(registration)) Log("toast registration of {} fail", WideToUtf8(id));
  const HRESULT result = set_process_id(id.c_str());
  if (FAILED(result)) {
    Log("SetCurrentProcessExplicitAppUserModelID fail: {:#010x}", static_cast<uint32_t>(result));
    return;
  }
  Log("toast application id {} set", WideToUtf8(id));
}
