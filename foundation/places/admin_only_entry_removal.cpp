/*
 * Removes an administrators-only folder through one handle opened relative to the held parent. The
 * form that is checked, the contents that are cleared and the entry that is deleted therefore all
 * belong to the same folder.
 */
#include "foundation/places/admin_only_entry_removal.h"

#include <string>

#include "foundation/places/admin_only_folder.h"
#include "foundation/scoped_handle.h"

DWORD RemoveAdminOnlyFolderEntry(const FolderView& parent, std::wstring_view name) {
  ScopedFileHandle folder;
  const EntryRequest request{EntryKind::kFolder, EntryOpening::kOpenExisting,
                             DELETE | READ_CONTROL | FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE};
  if (const DWORD error = OpenFolderEntry(parent, name, request, folder)) {
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
  }
  if (!HasAdminOnlyForm(folder.get())) return ERROR_ACCESS_DENIED;
  const FolderView view{folder.get(), parent.path + L"\\" + std::wstring(name)};
  if (const DWORD error = ClearFolder(view)) return error;
  FILE_DISPOSITION_INFO remove{TRUE};
  // Marks the folder for deletion through its own handle; it goes once the handle closes on
  // return.
  if (!SetFileInformationByHandle(folder.get(), FileDispositionInfo, &remove, sizeof remove)) return GetLastError();
  return ERROR_SUCCESS;
}
