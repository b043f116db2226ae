// The installer's work folder "install-resources" in the product's temporary
// folder. Each installer process works in a sub-folder named after its
// process id, so a download-only installer and a normal one running side by
// side never delete each other's files (the archive plug-in among them).
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// This process's own sub-folder, made for administrators only (what stood in
// its place is adopted only in that form) on a local fixed drive
// (TakeProgramWorkFolder: below the system's temporary folder when the
// user's is not on one) and held for the rest of the process; empty when the
// folder cannot be had.
std::wstring InstallResourcesFolder();

// Writes `bytes` as the file `name` of that folder, in place of whatever had
// the name, by handle in the held folder (WriteFolderFile). Returns 0 or the
// Win32 error.
DWORD WriteInstallResource(std::wstring_view name, std::span<const std::byte> bytes);

// Empties the work folder, keeping the sub-folders of installers that still
// run, by handle from the held folder: the administrators-only folders of
// earlier installers with the installer's rights (RemoveAdminOnlyFolderEntry),
// everything else with the user's (ActingAsUser).
// The folder itself stays: it is held for the process.
void ClearInstallResources();
