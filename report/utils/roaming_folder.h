// The user's roaming application-data folder, under which the library keeps
// its files. The user's settings name it, and the user controls everything
// below it while the process may run elevated: it is only looked up, never
// made, and what the library uses there is held from it down
// (report/utils/held_folder_chain.h), inside the host's user-files scope
// (report/utils/user_files_scope.h).
#pragma once

#include <string>
#include <vector>

#include "report/utils/held_folder_chain.h"

namespace Trovel {

// Empty when the system names no such folder or it does not exist.
std::wstring RoamingFolder();

// Holds the folders `names` below `roaming_folder` (HoldFolderChain: made
// when missing, links refused). A roaming folder that is empty or missing
// is not made: the library's `what` is skipped, with a log line that says
// so. Returns 0 or the Win32 error.
DWORD HoldBelowRoamingFolder(const std::wstring& roaming_folder, const std::vector<std::wstring>& names,
                             HeldFolders& held, const char* what);

}  // namespace Trovel
