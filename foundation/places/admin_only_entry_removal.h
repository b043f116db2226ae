// Removing an administrators-only folder of the elevated installer's own
// (an earlier run's work folder) from a folder the user can write. The user's
// own rights cannot remove it (its access list lets only administrators in),
// and the installer's may remove only what no one else could have put there:
// the folder is opened as itself relative to its held parent, kept open
// without delete sharing (so it cannot be renamed or swapped meanwhile), and
// emptied and removed through that handle only when it has the
// administrators-only form.
#pragma once

#include <windows.h>

#include <string_view>

#include "foundation/places/folder_entries.h"

// Removes the folder `name` of `parent` with everything in it, as above.
// Returns 0 (also when there is no such entry), ERROR_ACCESS_DENIED when the
// folder lacks the administrators-only form (it is left as it is), or the
// Win32 error met (a sharing violation while another holds it).
DWORD RemoveAdminOnlyFolderEntry(const FolderView& parent, std::wstring_view name);
