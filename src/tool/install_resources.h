// The installer's work folder "install-resources" in the product's temporary
// folder. Each installer process works in a sub-folder named after its
// process id, so a download-only installer and a normal one running side by
// side never delete each other's files (the archive plug-in among them).
#pragma once

#include <string>

// This process's own sub-folder, created when missing; empty when the user's
// temporary folder cannot be read.
std::wstring InstallResourcesFolder();

// Empties the work folder, keeping the sub-folders of installers that still
// run.
void ClearInstallResources();
