// The shell's special folders (Program Files, AppData...), asked as the
// console user when the installer runs as SYSTEM and the user-hive switch is
// on, so per-user folders are the signed-in user's.
#pragma once

#include <optional>
#include <string>

// True when the process's AppData folder lies in the SYSTEM profile.
bool IsRunningAsSystemProfile();

// The folder of a CSIDL value, or no value when the shell cannot give it.
std::optional<std::wstring> GetShellFolderPath(int csidl);
