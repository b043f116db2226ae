// The installer's work folder "install-resources" in the product's temporary
// folder. Each installer process works in a sub-folder named after its
// process id, so a download-only installer and a normal one running side by
// side never delete each other's files (the archive plug-in among them).
#pragma once

#include <string>

// This process's own sub-folder, made for administrators only (what stood in
// its place is not adopted unless administrators own it) and held for the
// rest of the process; empty when the user's temporary folder cannot be read
// or the folder cannot be had.
std::wstring InstallResourcesFolder();

// Empties the work folder, keeping the sub-folders of installers that still
// run, by handle from the held folder: the administrators-only folders of
// earlier installers with the installer's rights (RemoveAdminOnlyFolderEntry),
// everything else with the user's (ActingAsUser).
// The folder itself stays: it is held for the process.
void ClearInstallResources();
