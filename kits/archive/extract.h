// Extraction of a 7z archive into a folder through the plug-in, with
// progress and cancellation. Entry names are checked before anything is
// written: one unsafe name refuses the whole archive.
#pragma once

#include <filesystem>

#include "archive_result.h"
#include "plugin.h"

namespace archive {

// Extracts every entry of the 7z archive at `archive_path` into
// `target_folder`, creating it and the folders the entries need; existing
// files of the same names are replaced. Files keep their modification times.
// The archive must start with its 7z signature (no search for an embedded
// one). After a failure part of the entries may have been written.
ArchiveResult Extract(const Plugin& plugin, const std::filesystem::path& archive_path,
                      const std::filesystem::path& target_folder, const ProgressCallback& progress = {});

}  // namespace archive
