// Where the library keeps its two INI files: in the roaming application
// data, "Morvale\TrovelConfig\<app key>.ini" for the log-id counter and
// "Morvale\TvConfig\<app key>.ini" for the sequence time. A path is fixed
// by the first use that knows the application key, so a report made before
// the set-up does not leave the paths empty for the rest of the run. The
// process may run elevated while the user controls the roaming folder: the
// folders and the file are held from then on, and a path is only handed out
// once they are known to lie where it was built. Every reading and writing of
// the files runs inside the host's user-files scope
// (report/utils/user_files_scope.h).
#pragma once

#include <string>

#include "report/utils/held_folder_chain.h"
#include "report/utils/win_handle.h"

namespace Trovel {

// What an INI path is used under: its folders and the file itself.
struct IniHold {
  HeldFolders folders;
  FileHandle file;
};

// Empty while the configured application key is empty, and for the rest of
// the run when the folders cannot be held (a link among them, or no roaming
// folder): no value is stored then. The folders are created when the path is
// fixed.
std::wstring GetTrovelConfigIniPath();
std::wstring GetTvConfigIniPath();

// `<folder>\Morvale\<subfolder>\<key>.ini`, for the roaming folder given.
std::wstring IniPathIn(const std::wstring& roaming_folder, const wchar_t* subfolder, const std::wstring& key);

// Holds <roaming_folder>\Morvale\<subfolder> and "<key>.ini" in it (both made
// when missing, inside the library's user-files scope) in `hold`, and
// returns the file's path to use while `hold` lasts; empty (and `hold`
// empty) when something of it is a link or the roaming folder is missing.
std::wstring HoldIniPathIn(const std::wstring& roaming_folder, const wchar_t* subfolder, const std::wstring& key,
                           IniHold& hold);

// Creates `folder` and every folder above it that is missing; "/" counts as
// a backslash and runs of them as one. The path must start with a drive
// ("C:\..."). False at the first folder that cannot be created.
bool CreateFolderChain(const std::wstring& path);

// The file name of the running executable ("PelloraInstaller.exe"); empty
// when the module name cannot be read.
std::wstring GetProcessFileName();

}  // namespace Trovel
