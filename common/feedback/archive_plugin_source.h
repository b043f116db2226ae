// The 7-Zip plug-in that packs the diagnosis archive: the engine's copy in
// its versioned folder, else the copy the installer wrote into its own work
// folder for its extraction, else a copy of the carried plug-in that the
// diagnosis writes for itself (a diagnosis asked for before the installer
// extracted anything, after a failed component request say, still gets its
// archive). A copy is loaded only when its bytes equal the plug-in the
// running program carries, so a file planted in its place is never loaded.
#pragma once

#include <string>

#include "kits/archive/plugin.h"

struct DiagnosisPluginFolders {
  std::wstring installer;  // holds the installer's "7za.dll"
  // Where the diagnosis writes its own copy: an administrators-only folder,
  // never the installer's, whose copy the install may be writing meanwhile.
  std::wstring own;
};

// Tries the copies in that order; an empty folder is not tried. False when
// the program carries no plug-in or no copy could be loaded.
bool LoadDiagnosisArchivePlugin(archive::Plugin& plugin, const DiagnosisPluginFolders& folders);
