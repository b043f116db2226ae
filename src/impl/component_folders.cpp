// The folders the components pass through on their way from the download to
// their setup programs. The data folder may lie at a drive's root, where it
// inherits "Authenticated Users: Modify": it is held from the drive's root
// down, so a data folder that is a link (or lies behind one) is refused, never
// followed into another account's folder. The component folder in it and each
// component's extraction folder are the installer's own, administrators-only
// from their creation on, taken from the held data folder before the first
// download and held for the run. A download directory given on the command
// line is the user's folder: it is made where missing and held from its
// drive's root down with the user's rights, refused when a link or a
// substituted drive puts it anywhere but where its path says, and never
// taken over.
#include <windows.h>

#include "foundation/logger.h"
#include "foundation/places/acting_as_user.h"
#include "foundation/places/admin_only_folder.h"
#include "foundation/places/drive_root_folder.h"
#include "foundation/places/user_work_probe.h"
#include "foundation/places/usual_path_form.h"
#include "foundation/text_encoding.h"
#include "src/config/global_config.h"
#include "src/impl/component_list.h"
#include "src/impl/install.h"
#include "src/impl/install_constants.h"

bool Install::TakeComponentFolders(JobFailure (*failure)(DWORD error), size_t first) {
  const auto fail = [this, failure](const std::wstring& folder, DWORD error) {
    Log("take folder fail, folder: {}, native code: {}", WideToUtf8(folder), error);
    RecordFailure(failure(error));
    return false;
  };
  const std::wstring root = std::wstring(install_constants::kComponentFolder);
  if (!data_folder_) {
    // The data folder keeps the security it inherits (the store and the
    // engine use it too); only the installer's own folders in it are secured.
    if (const DWORD error = HoldFromDriveRoot(GConfig->data_dir, FolderCreation::kCreateMissing, data_folder_)) {
      return fail(GConfig->data_dir, error);
    }
  }
  // Named by its final path from here on: held, it cannot be swapped.
  const std::wstring data = UsualPathForm(data_folder_.path());
  if (!component_root_) {
    if (const DWORD error = TakeAdminOnlyFolder(data, root, component_root_)) return fail(data + L"\\" + root, error);
  }
  for (size_t index = first; index < components_.size(); ++index) {
    const data::Component& component = components_[index];
    if (extraction_folders_.contains(component.name)) continue;
    const std::wstring sub_path = root + L"\\" + Utf8ToWide(component.name);
    HeldFolder folder;
    if (const DWORD error = TakeAdminOnlyFolder(data, sub_path, folder)) return fail(data + L"\\" + sub_path, error);
    extraction_folders_.emplace(component.name, std::move(folder));
  }
  if (!archive_folder_) {
    // By default the component folder just taken; else the user's folder.
    const std::wstring& archives = GConfig->component_dir;
    DWORD error = 0;
    if (SameFinalPath(archives, GConfig->data_dir + L"\\" + root)) {
      error = HoldFolderBelow(UsualPathForm(component_root_.path()), L"", FolderCreation::kExistingOnly, archive_folder_);
    } else {
      // The user names it: it is made and held with the user's own rights,
      // so it is made only where the user may, and kept only where the path
      // given really leads.
      const ActingAsUser as_user;
      ProbeUserWork("download directory");
      error = HoldFolderAtItsPath(archives, FolderCreation::kCreateMissing, archive_folder_);
      if (error == kErrorLinkInFolderPath) {
        Log("download directory refused, it does not lie where its path says: {}", WideToUtf8(archives));
      }
    }
    if (error) return fail(archives, error);
  }
  return true;
}

std::wstring Install::ArchivePathOf(const data::Component& component) const {
  return ArchivePath(archive_folder_ ? UsualPathForm(archive_folder_.path()) : GConfig->component_dir, component);
}
