// The diagnosis archive: the machine's description, the Windows event logs of
// the last 72 hours and the log files that the product's components, the
// engine, the store and their helpers leave in known folders, gathered into
// a work folder of the collection's own and packed, flat, into one 7z
// archive through the 7-Zip plug-in. Runs on the diagnosis thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/feedback/archive_plugin_source.h"
#include "common/feedback/link_safe_files.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"

// A diagnosis archive, kept in its administrators-only work folder, which is
// held (nobody can rename or replace it) until this is gone: the file
// uploaded is the one collected. The folder and archive stay afterwards; the
// next collection removes them.
class DiagnosisArchive {
 public:
  DiagnosisArchive() = default;
  DiagnosisArchive(HeldFolder folder, std::wstring path) : folder_(std::move(folder)), path_(std::move(path)) {}

  explicit operator bool() const { return folder_.held(); }
  // The archive's path (empty when there is none).
  const std::wstring& path() const { return path_; }

 private:
  HeldFolder folder_;
  std::wstring path_;
};

// Writes the archive named as `archive_path` says (an absolute path; whatever
// is there is removed first) into a fresh work folder named after it ("<the
// archive's name without .7z>") beside that path, made administrators-only
// and held, where the collection gathers the files it packs; everything else
// in the folder is removed once the archive is written. Archives and work
// folders of earlier runs beside it that are not held are removed too. Each
// extra file (a plain file below 50 MiB) is added under its own name. The
// plug-in is the engine's copy, the installer's or the diagnosis's own
// (LoadDiagnosisArchivePlugin). Empty when no archive was written. Nothing is
// ever read, written or removed through a link or junction: every file is
// opened and removed by handle from its held folder, and what lies in places
// the user can write is read and removed with the user's rights
// (link_safe_files.h), earlier runs' administrators-only work folders only
// when they have that form.
DiagnosisArchive CollectDiagnosis(const std::wstring& archive_path, const std::vector<std::wstring>& extra_files,
                                  const DiagnosisPluginFolders& plugin_folders);

// The steps of the collection, each adding files to the held work folder.
// The components' logs are read with the installer's rights, from the
// drive's root down; the rest with the user's.
void CollectSetupLogs(const FolderView& work);
void CollectEngineLogs(const std::wstring& engine_folder, const FolderView& work);
void CollectRenderLogs(const std::wstring& engine_folder, const FolderView& work);
void CollectTempLogs(const FolderView& work);
// Copies the file at `sub_path` below `base` (a folder of the product's or the
// user's, taken wherever it lies), or every log file found at any depth below
// the folder there, as "<tag><file name>"; a name taken already stays as it
// is. Nothing is copied when any folder from `base` down to the source is a
// link, or the source itself is one. Files that fail the log-file name rule
// are skipped; of each log only its last 50 MiB, as it was when opened.
// Read with `reader`'s rights; with the installer's only from `base` held
// from its drive's root.
void CopyLogSource(std::wstring_view tag, const std::wstring& base, std::wstring_view sub_path, const FolderView& work,
                   SourceReader reader);
