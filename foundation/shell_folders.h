// The shell's special folders (Program Files, AppData...), asked as the
// console user when the installer runs as SYSTEM and the user-hive switch is
// on, so per-user folders are the signed-in user's. The user's settings name
// the user's folders, and the installer runs elevated: a folder is never
// asked for with CSIDL_FLAG_CREATE (GetShellFolderPath drops it), so a
// lookup makes nothing.
#pragma once

#include <optional>
#include <string>

// True when the process's AppData folder lies in the SYSTEM profile.
bool IsRunningAsSystemProfile();

// The folder of a CSIDL value, or no value when the shell cannot give it (a
// folder that does not exist included, unless CSIDL_FLAG_DONT_VERIFY asks
// for its path all the same).
std::optional<std::wstring> GetShellFolderPath(int csidl);
