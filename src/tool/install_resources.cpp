#include "src/tool/install_resources.h"

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/acting_as_user.h"
#include "foundation/admin_only_entry_removal.h"
#include "foundation/admin_only_folder.h"
#include "foundation/folder_entries.h"
#include "foundation/held_folder.h"
#include "foundation/logger.h"
#include "foundation/scoped_handle.h"
#include "foundation/temp_folders.h"
#include "foundation/user_work_probe.h"
#include "foundation/usual_path_form.h"

namespace {

constexpr TempFolder kInstallResources = 2;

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

}  // namespace

std::wstring InstallResourcesFolder() {
  const std::wstring root = GetTempProductDir(kInstallResources);
  if (root.empty()) return {};
  // This run's folder is made for administrators only and held for the
  // process: the archive plug-in is loaded from it.
  static std::mutex mutex;
  static HeldFolder* held = new HeldFolder;
  static std::wstring* held_root = new std::wstring;
  std::lock_guard lock(mutex);
  if (!*held || *held_root != root) {
    if (TakeAdminOnlyFolder(root, std::to_wstring(GetCurrentProcessId()), *held) != ERROR_SUCCESS) return {};
    *held_root = root;
  }
  return UsualPathForm(held->path());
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
