// Files of the library's in a held folder (report/utils/held_folder_chain.h),
// opened by the folder's handle (NtCreateFile with the folder as root), never
// by a path the system looks up anew, and as themselves where they are links
// (FILE_OPEN_REPARSE_POINT). A file is used only once it shows as a plain
// file with a single name whose final path is the folder's followed by its
// name: a link (Wine shows one only by that final path), a folder, or a
// second name of a file elsewhere is refused and nothing is written through
// it. A missing file is made only as a new one, so a link to nothing cannot
// have a file made where it points.
#pragma once

#include <windows.h>

#include <string>

#include "report/utils/held_folder_chain.h"
#include "report/utils/win_handle.h"

namespace Trovel {

enum class FileOpening {
  kExisting,         // ERROR_FILE_NOT_FOUND when missing
  kExistingOrNew,    // the file there, else a new one
  kExistingEmptied,  // the file there, emptied once it is known to be the one asked for
};

// Opens `name` (a plain entry name) of the held folder with `access` (and
// always SYNCHRONIZE and FILE_READ_ATTRIBUTES) and `share`. Returns 0, or the
// Win32 error (kErrorLinkInFolderPath for a link, a second name or a file
// that is not where it was asked for; ERROR_DIRECTORY for a folder); `file`
// is set only on success.
DWORD OpenInHeldFolder(const HeldFolders& folder, const std::wstring& name, DWORD access, DWORD share,
                       FileOpening opening, FileHandle& file);

// Renames the open `file` (opened with DELETE) to `new_name` in the held
// folder, taking the place of a file with that name: a link or second name
// there is replaced as a name, never written through. Returns 0 or the
// Win32 error.
DWORD RenameInHeldFolder(const HeldFolders& folder, HANDLE file, const std::wstring& new_name);

// Holds `name` in the held folder (made empty when missing) without delete
// sharing, so that while it is held nobody can replace it by a link or by a
// second name of a file elsewhere; `path` receives the file's path for the
// APIs that open it by name (other handles may share it). Returns 0 or the
// Win32 error, as OpenInHeldFolder.
DWORD HoldFileIn(const HeldFolders& folder, const std::wstring& name, FileHandle& file, std::wstring& path);

}  // namespace Trovel
