#include "foundation/log_file.h"

#include <windows.h>

#include "foundation/places/acting_as_user.h"
#include "foundation/places/held_folder.h"
#include "foundation/places/user_work_probe.h"

namespace {

// Appending only: lines of processes sharing the log never overwrite each
// other.
constexpr DWORD kLogAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kLogSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

ScopedFileHandle OpenLogFile(const FolderView& folder, std::wstring_view name, bool append) {
  const ActingAsUser as_user;
  ProbeUserWork("log");
  ScopedFileHandle file;
  const EntryRequest existing{EntryKind::kFile, EntryOpening::kOpenExisting, kLogAccess, kLogSharing};
  switch (OpenFolderEntry(folder, name, existing, file)) {
    case ERROR_SUCCESS:
      if (append) return file;
      file.reset();
      break;
    // Only the name goes: what it led to stays as it was.
    case ERROR_FILE_NOT_FOUND:
    case kErrorLinkInFolderPath:
    case kErrorSecondNameOfFile: break;
    default: return {};  // a folder, or a file in use without sharing
  }
  if (ReplaceFolderEntry(folder, name, kLogAccess, kLogSharing, file) != ERROR_SUCCESS) return {};
  return file;
}
