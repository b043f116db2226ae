#include "foundation/places/drive_root_folder.h"

#include <cwctype>
#include <mutex>
#include <utility>

#include "foundation/places/usual_path_form.h"
#include "foundation/places/whole_path_form.h"

namespace {

struct ReaderSource {
  std::mutex mutex;
  DriveTypeReader reader;
};

ReaderSource& Reader() {
  static ReaderSource source;
  return source;
}

UINT DriveTypeOf(const std::wstring& root) {
  ReaderSource& source = Reader();
  std::lock_guard lock(source.mutex);
  return source.reader ? source.reader(root) : GetDriveTypeW(root.c_str());
}

}  // namespace

bool SplitAtDriveRoot(std::wstring_view path, std::wstring& root, std::wstring& below) {
  if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
  if (path.size() < 3 || !std::iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\') return false;
  root.assign(path.substr(0, 3));
  root[0] = static_cast<wchar_t>(std::towupper(root[0]));
  below.assign(path.substr(3));
  while (below.ends_with(L'\\')) below.pop_back();
  return true;
}

bool LiesOnLocalFixedDrive(std::wstring_view path) {
  std::wstring root, below;
  return SplitAtDriveRoot(path, root, below) && DriveTypeOf(root) == DRIVE_FIXED;
}

DWORD HoldFromDriveRoot(std::wstring_view path, FolderCreation creation, HeldFolder& held, DWORD extra_access) {
  held.Release();
  std::wstring root, below;
  if (!SplitAtDriveRoot(path, root, below)) return ERROR_BAD_PATHNAME;
  if (DriveTypeOf(root) != DRIVE_FIXED) return kErrorNotLocalFixedDrive;
  return HoldFolderBelow(root, below, creation, held, extra_access);
}

DWORD HoldFolderAtItsPath(std::wstring_view path, FolderCreation creation, HeldFolder& held) {
  held.Release();
  // Any spelling of the folder's path (a short name, "..", a doubled
  // separator) names it: its whole form is what must be its final path.
  const std::wstring given = WholePathForm(path);
  std::wstring root, below;
  if (!SplitAtDriveRoot(given, root, below)) return ERROR_BAD_PATHNAME;
  // The root is taken wherever it lies, and each folder below it is checked
  // against its parent's final path: so the root must lie where it says
  // before anything is made below it.
  HeldFolder folder;
  if (const DWORD error = HoldFolderBelow(root, L"", FolderCreation::kExistingOnly, folder)) return error;
  if (!SameFinalPath(UsualPathForm(folder.path()), root)) return kErrorLinkInFolderPath;
  if (const DWORD error = HoldFolderBelow(root, below, creation, folder)) return error;
  std::wstring_view final_path = folder.path();
  if (final_path.starts_with(L"\\\\?\\")) final_path.remove_prefix(4);
  if (!SameFinalPath(final_path, root + below)) return kErrorLinkInFolderPath;
  held = std::move(folder);
  return ERROR_SUCCESS;
}

void SetDriveTypeReaderForTesting(DriveTypeReader reader) {
  ReaderSource& source = Reader();
  std::lock_guard lock(source.mutex);
  source.reader = std::move(reader);
}
