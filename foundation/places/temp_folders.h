// The product's temporary folders under the user's temporary folder:
// "Morvale" for the vendor and "Morvale\Pellora" with its sub-folders for the
// installer's work files (the archive plug-in, caches, crash notes, the log).
// The user's temporary folder is the user's to change, and the installer runs
// elevated: each folder is created when it is missing and then held, from the
// user's temporary folder down, for the rest of the process (HoldFolderBelow),
// so no junction or link in the chain can send the installer's files
// elsewhere, and none can be put in while it runs. The folders are made, and
// whatever stands in their place (a link, a file) is removed as itself by
// handle from its held parent, with the user's own rights (ActingAsUser).
// The paths returned are the held folders' final paths. When the user's
// temporary folder cannot be read or is not an absolute path, or a folder of
// the chain is a link that cannot be removed, there are no such folders:
// every function returns an empty path, never one relative to the current
// folder.
#pragma once

#include <windows.h>

#include <string>

#include "foundation/places/held_folder.h"

// A sub-folder of the product's temporary folder: 0 the folder itself,
// 1 "resources\tips", 2 "install-resources", 3 "mode-maps", 4 "cache",
// 5 "boot-animation", 6 "caton", 7 "crash".
using TempFolder = int;

// The user's temporary folder as GetTempPathW reports it (with its trailing
// separator), whatever its length; empty when it cannot be read or is not an
// absolute path.
std::wstring GetUserTempFolder();

std::wstring GetTempVendorDir();
// For 0 the product's temporary folder with a trailing separator.
std::wstring GetTempProductDir(TempFolder folder);

// Holds the folder (made as GetTempProductDir makes it) for the caller's own
// work by handle in it (ViewOf, folder_entries.h): files there are opened,
// written and removed only relative to it. Returns 0 or the Win32 error
// (ERROR_PATH_NOT_FOUND when there is no such folder).
DWORD HoldTempProductDir(TempFolder folder, HeldFolder& held);
