// Work on the entries of a held folder by the folder's handle, never by a
// path the system looks up anew: each entry is opened relative to the held
// folder (NtCreateFile with the folder as root), as itself when it is a link
// (FILE_OPEN_REPARSE_POINT), and is used only once its final path is the
// held folder's path followed by the entry's name. So a junction, symbolic
// link, mount point or object-manager link put at the name, or above it,
// is refused rather than followed, and a file that is a second name of
// another file is not written through. Removals go by handle too
// (FileDispositionInfo on the entry opened as itself), a folder's contents
// first, each sub-folder held while it is emptied.
//
// Wine shows a Unix symbolic link (its stand-in for a junction) only as a
// final path that differs from the one built: such an entry is refused and
// left where it is (kErrorLinkInFolderPath), since deleting it by handle
// would delete what it names.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/places/held_folder.h"
#include "foundation/scoped_handle.h"

// ERROR_TOO_MANY_LINKS: the file has a second name (a hard link) elsewhere.
inline constexpr DWORD kErrorSecondNameOfFile = ERROR_TOO_MANY_LINKS;

// A folder open by handle, with its final path ("\\?\C:\...", no trailing
// separator) as FinalPathOf gave it when it was checked. The handle must stay
// open, and the folder held against renaming, while the view is used.
struct FolderView {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;
};

FolderView ViewOf(const HeldFolder& folder);

enum class EntryKind { kFile, kFolder };

enum class EntryOpening {
  kOpenExisting,  // ERROR_FILE_NOT_FOUND when missing
  kCreateNew,     // ERROR_FILE_EXISTS (a file) or ERROR_ALREADY_EXISTS (a folder) when there
  kOpenOrCreate,
};

struct EntryRequest {
  EntryKind kind = EntryKind::kFile;
  EntryOpening opening = EntryOpening::kOpenExisting;
  DWORD access = GENERIC_READ;  // SYNCHRONIZE and FILE_READ_ATTRIBUTES are always added
  DWORD share = FILE_SHARE_READ;
  // Security of a created entry; nothing given: inherited from the folder.
  PSECURITY_DESCRIPTOR security = nullptr;
};

// Opens or creates the entry `name` (one plain name, IsPlainFileName) of the
// folder as `request` says. Refused: an entry that is a link or reparse point
// of any kind (kErrorLinkInFolderPath), a file with a second name
// (kErrorSecondNameOfFile), a folder where a file was asked for or the
// reverse (ERROR_DIRECTORY), an entry whose final path is
// not the folder's path followed by `name` (kErrorLinkInFolderPath). Returns 0
// or the Win32 error; `entry` is set only on success.
DWORD OpenFolderEntry(const FolderView& folder, std::wstring_view name, const EntryRequest& request,
                      ScopedFileHandle& entry);

// A folder entry opened as OpenFolderEntry does, given back as a view of its
// own, for work one level further down.
DWORD OpenSubFolder(const FolderView& folder, std::wstring_view name, EntryOpening opening, FolderView& sub,
                    ScopedFileHandle& sub_handle, PSECURITY_DESCRIPTOR security = nullptr);

// Removes the entry `name` of the folder: a file by handle, a folder with
// everything in it (each sub-folder opened relative to its checked parent
// and held while emptied). A link is removed as itself where the system
// shows it as a link, and left alone, with kErrorLinkInFolderPath, where it
// does not (Wine). Read-only files are removed too. Returns 0 (also when
// the entry was missing) or the first Win32 error met; on an error the
// entry may be partly emptied but nothing outside it was touched.
DWORD RemoveFolderEntry(const FolderView& folder, std::wstring_view name);

// Removes every entry of the folder except those `keep` answers true for
// (called with the entry's name; none kept when empty). Returns 0 when
// everything asked for is gone, else the first Win32 error met.
DWORD ClearFolder(const FolderView& folder, const std::function<bool(std::wstring_view name)>& keep = {});

// A new, empty file at `name`, in place of whatever had that name (removed
// as itself first, RemoveFolderEntry); never truncates or writes through
// what was there. `security` as in EntryRequest.
DWORD ReplaceFolderEntry(const FolderView& folder, std::wstring_view name, DWORD access, DWORD share,
                         ScopedFileHandle& file, PSECURITY_DESCRIPTOR security = nullptr);

// Renames the open entry (opened with DELETE access) to `new_name` in the
// same folder, by handle relative to the folder; `replace` lets it take the
// place of a file with that name (which must not be a folder).
DWORD RenameFolderEntry(const FolderView& folder, HANDLE entry, std::wstring_view new_name, bool replace);

struct FolderEntryInfo {
  std::wstring name;
  DWORD attributes = 0;  // FILE_ATTRIBUTE_*, as the listing shows them
  ULONGLONG size = 0;
};

// The folder's entries (without "." and "..") read through its handle.
// Returns 0 or the Win32 error.
DWORD ListFolderEntries(HANDLE folder, std::vector<FolderEntryInfo>& entries);
