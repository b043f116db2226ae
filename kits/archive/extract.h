// Extraction of a 7z archive into a folder through the plug-in, with
// progress and cancellation. Entry names are checked before anything is
// written: one unsafe name refuses the whole archive.
#pragma once

#include <windows.h>

#include <filesystem>

#include "foundation/places/folder_entries.h"
#include "kits/archive/archive_result.h"
#include "kits/archive/plugin.h"

namespace archive {

// Extracts every entry of the 7z archive the caller holds open for reading
// (`archive_path` only names it in messages) into the folder `target`, which
// the caller holds until the call returns: the caller checks and extracts the
// very bytes of one open file, which a caller that shares it for reading only
// keeps anyone else from changing meanwhile. Reads from the file's first
// byte. Every folder and file is made by its name relative to its checked
// parent (folder_entries.h), so a link or second name at any name is
// refused, never followed or written through; existing files of the same
// names are replaced (removed as themselves first). Files keep their
// modification times. The archive must start with its 7z signature (no
// search for an embedded one). After a failure part of the entries may have
// been written.
ArchiveResult Extract(const Plugin& plugin, HANDLE archive_file, const std::filesystem::path& archive_path,
                      const FolderView& target, const ProgressCallback& progress = {});

// The same from the archive at `archive_path` into `target_folder`, created
// when missing and held (where it really lies) for the extraction.
ArchiveResult Extract(const Plugin& plugin, const std::filesystem::path& archive_path,
                      const std::filesystem::path& target_folder, const ProgressCallback& progress = {});

}  // namespace archive
