// The diagnosis archive: the machine's description, the Windows event logs of
// the last 72 hours and the log files that the product's components, the
// engine, the store and their helpers leave in known folders, gathered into
// a work folder of the collection's own and packed, flat, into one 7z
// archive through the 7-Zip plug-in. Runs on the diagnosis thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/feedback/archive_plugin_source.h"

// Writes the archive at `archive_path` (an absolute path; whatever is there
// is removed first) from a fresh work folder "PelloraDiagnosis-<time>" beside
// it, which is removed again; archives and abandoned work folders of earlier
// runs in that folder are removed too. Each extra file (a plain file below
// 50 MiB) is added under its own name. The plug-in is the engine's copy,
// the installer's or the diagnosis's own (LoadDiagnosisArchivePlugin). True
// when the archive was written. Nothing is ever read, written or removed
// through a link or junction.
bool CollectDiagnosis(const std::wstring& archive_path, const std::vector<std::wstring>& extra_files,
                      const DiagnosisPluginFolders& plugin_folders);

// The steps of the collection, each adding files to the work folder.
void CollectSetupLogs(const std::wstring& work_folder);
void CollectEngineLogs(const std::wstring& engine_folder, const std::wstring& work_folder);
void CollectRenderLogs(const std::wstring& engine_folder, const std::wstring& work_folder);
void CollectTempLogs(const std::wstring& work_folder);
// Copies the file at `source`, or every log file found at any depth below the
// folder at `source`, as "<tag><file name>"; a name taken already stays as it
// is. Files that fail the log-file name rule are skipped.
void CopyLogFolder(std::wstring_view tag, const std::wstring& source, const std::wstring& work_folder);
