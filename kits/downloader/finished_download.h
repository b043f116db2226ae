// A finished download handed to its caller with the digest computed while it
// arrived, still under its partial name: the caller compares the digest
// before the file takes the target's name, so a file of the wrong bytes is
// never found where a complete download belongs. The handle has been open
// since the first byte was written (so no other process could write the file
// meanwhile) and keeps others from writing, renaming or deleting the file
// until it is closed; the file is renamed and deleted through it.
#pragma once

#include <filesystem>
#include <string>

#include "foundation/places/folder_entries.h"
#include "foundation/scoped_handle.h"

namespace downloader {

struct FinishedDownload {
  ScopedFileHandle file;  // reading, renaming and deleting
  std::string md5;  // upper-case hexadecimal
  std::filesystem::path target;  // where the file belongs once placed, for messages
  // The folder it lies in, which the caller holds until the file is placed
  // or discarded, and the target's name in it.
  FolderView folder;
  std::wstring name;
};

// Renames the file to its target name in its folder, replacing a file there,
// and deletes the resume index beside it, both by handle relative to the
// folder. False (the error in GetLastError) when the rename failed; the file
// then stays under its partial name.
bool PlaceFinishedDownload(const FinishedDownload& finished);

// Deletes the file (the one the handle refers to, whatever has its name by
// then) and its resume index, and closes the handle: nothing of a download
// whose digest was wrong is continued.
void DiscardFinishedDownload(FinishedDownload& finished);

}  // namespace downloader
