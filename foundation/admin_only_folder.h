// Folders that only administrators can change: the work folder the archive
// plug-in is written to before the elevated installer loads it, and the
// folder the components' setup programs run from. Anyone else who could
// write there could swap what the installer loads or runs as administrator.
#pragma once

#include <windows.h>

#include <string_view>

#include "foundation/scoped_handle.h"

// The security the folders get, in SDDL: owner administrators; a protected
// DACL (nothing inherited from above) with full control for SYSTEM and
// administrators, inherited by every file and folder below.
inline constexpr wchar_t kAdminOnlyFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Creates the folder with its missing parents when needed and gives it that
// security, through a handle on the folder itself, so a junction or link put
// in its place is refused rather than followed. Returns 0, or the Win32 error
// (ERROR_DIRECTORY when the path is not a plain folder).
DWORD MakeAdminOnlyFolder(std::wstring_view path);

// The same, handing back in `held` the folder's handle, which shares the
// folder for reading and writing but not for deletion: while it is held no
// one can rename, remove or replace the folder, so its path keeps naming the
// folder that was secured.
DWORD MakeAdminOnlyFolder(std::wstring_view path, ScopedFileHandle& held);
