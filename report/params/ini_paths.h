// Where the library keeps its two INI files: in the roaming application
// data, "Morvale\TrovelConfig\<app key>.ini" for the log-id counter and
// "Morvale\TvConfig\<app key>.ini" for the sequence time. A path is fixed
// by the first use that knows the application key, so a report made before
// the set-up does not leave the paths empty for the rest of the run.
#pragma once

#include <string>

namespace Trovel {

// Empty while the configured application key is empty; the folders are
// created when the path is fixed.
std::wstring GetTrovelConfigIniPath();
std::wstring GetTvConfigIniPath();

// `<folder>\Morvale\<subfolder>\<key>.ini`, for the roaming folder given.
std::wstring IniPathIn(const std::wstring& roaming_folder, const wchar_t* subfolder, const std::wstring& key);

// Creates `folder` and every folder above it that is missing; "/" counts as
// a backslash and runs of them as one. The path must start with a drive
// ("C:\..."). False at the first folder that cannot be created.
bool CreateFolderChain(const std::wstring& path);

// The file name of the running executable ("PelloraInstaller.exe"); empty
// when the module name cannot be read.
std::wstring GetProcessFileName();

}  // namespace Trovel
