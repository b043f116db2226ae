// Creation of 7z archives through the plug-in from files and folders, each
// stored under a name of the caller's choosing, with progress and
// cancellation.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kits/archive/archive_result.h"
#include "kits/archive/plugin.h"

namespace archive {

struct ArchiveItem {
  // A file, or a folder that is stored with everything below it.
  std::filesystem::path source;
  // Its name in the archive, folders separated by "\" or "/"; it must pass
  // the same rule as names that are extracted.
  std::wstring name;
};

struct CompressOptions {
  // 0 stores without compression, 9 compresses most; 5 is the plug-in's
  // own default.
  int level = 5;
  ProgressCallback progress;
  // Fail (ERROR_FILE_EXISTS) when anything is at the archive path instead of
  // replacing it: a link put there is never written through.
  bool create_new = false;
};

// Writes a new 7z archive at `archive_path` (replacing a file there unless
// `create_new`) holding `items`; no password. A partly written archive is
// removed on failure.
ArchiveResult Compress(const Plugin& plugin, const std::vector<ArchiveItem>& items,
                       const std::filesystem::path& archive_path, const CompressOptions& options = {});

}  // namespace archive
