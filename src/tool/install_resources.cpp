#include "src/tool/install_resources.h"

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/places/acting_as_user.h"
#include "foundation/places/admin_only_entry_removal.h"
#include "foundation/places/admin_only_folder.h"
#include "foundation/file_system.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/logger.h"
#include "foundation/places/program_work_folder.h"
#include "foundation/scoped_handle.h"
#include "foundation/places/temp_folders.h"
#include "foundation/places/user_work_probe.h"
#include "foundation/places/usual_path_form.h"
#include "foundation/places/whole_file_io.h"

namespace {

constexpr TempFolder kInstallResources = 2;
constexpr wchar_t kInstallResourcesName[] = L"install-resources";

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

// This run's folder, held for the rest of the process, with the user's
// temporary folder it was taken for (a changed TMP takes it anew).
struct ResourcesHold {
  std::mutex mutex;
  std::wstring user_temp;
  HeldFolder folder;
};

ResourcesHold& Hold() {
  static ResourcesHold* hold = new ResourcesHold;  // used while the process exits
  return *hold;
}

// Takes the folder when needed; call with the mutex locked.
bool TakeResourcesFolder(ResourcesHold& hold) {
  const std::wstring user_temp = GetUserTempFolder();
  if (hold.folder && hold.user_temp == user_temp) return true;
  hold.folder = HeldFolder();
  const std::wstring sub_path = std::wstring(kInstallResourcesName) + L"\\" + std::to_wstring(GetCurrentProcessId());
  if (const DWORD error = TakeProgramWorkFolder(sub_path, hold.folder)) {
    Log("install resources folder not taken, native code: {}", error);
    return false;
  }
  hold.user_temp = user_temp;
  return true;
}

}  // namespace

std::wstring InstallResourcesFolder() {
  // Made for administrators only on a local fixed drive and held for the
  // process: the archive plug-in is loaded from it.
  ResourcesHold& hold = Hold();
  std::lock_guard lock(hold.mutex);
  if (!TakeResourcesFolder(hold)) return {};
  return UsualPathForm(hold.folder.path());
}

DWORD WriteInstallResource(std::wstring_view name, std::span<const std::byte> bytes) {
  ResourcesHold& hold = Hold();
  std::lock_guard lock(hold.mutex);
  if (!TakeResourcesFolder(hold)) return ERROR_PATH_NOT_FOUND;
  return WriteFolderFile(ViewOf(hold.folder), name,
                         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ClearInstallResources() {
  // The folder itself is held for the process. What is in it goes by handle,
  // but for the folders of installers that still run; a link in it goes as
  // itself, never followed.
  HeldFolder root;
  if (HoldTempProductDir(kInstallResources, root) != ERROR_SUCCESS) return;
  const FolderView view = ViewOf(root);
  // The administrators-only folders of earlier installers cannot go with the
  // user's rights: they go first, with the installer's, each only through its
  // own handle and only when it has that form.
  std::vector<FolderEntryInfo> entries;
  if (ListFolderEntries(view.handle, entries) == ERROR_SUCCESS) {
    for (const FolderEntryInfo& entry : entries) {
      if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          !BelongsToRunningProcess(entry.name)) {
        RemoveAdminOnlyFolderEntry(view, entry.name);
      }
    }
  }
  // Everything else is the user's, and goes with the user's rights.
  const ActingAsUser as_user;
  ProbeUserWork("install-resources");
  if (const DWORD error = ClearFolder(view, BelongsToRunningProcess)) {
    Log("install-resources not cleared completely, native code: {}", error);
  }
}
