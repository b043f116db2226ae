// The product's data folder ("C:\PelloraData" by default) as the elevated
// installer reaches it: every folder from the drive's root down is held and
// checked, so a data folder that is itself a link (to another account's
// folder, say), or a link on the way to it, is refused, and none can be put
// in while it is held. The folder itself keeps the security it has, which
// the store and the engine rely on (they write "data\app"); the installer's
// own folders in it are taken administrators-only (TakeAdminOnlyFolder from
// the held folder's path).
#pragma once

#include <windows.h>

#include <string_view>

#include "foundation/places/held_folder.h"

// Holds `data_folder` from its drive's root down, creating the missing
// folders when asked. Returns 0 or the Win32 error (HoldFromDriveRoot's),
// with a log line naming the folder.
DWORD HoldDataFolder(std::wstring_view data_folder, FolderCreation creation, HeldFolder& held);
