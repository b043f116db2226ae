// The 7-Zip plug-in that packs the diagnosis archive: the engine's copy in
// its versioned folder, else the copy the installer wrote into its own work
// folder for its extraction. Either is loaded only when its bytes equal the
// plug-in the running program carries, so a file planted in its place is
// never loaded.
#pragma once

#include <string>

#include "kits/archive/plugin.h"

// False when the program carries no plug-in or neither copy is the same.
bool LoadDiagnosisArchivePlugin(archive::Plugin& plugin, const std::wstring& installer_plugin_folder);
