// A component archive whose digest was found right, held open shared for
// reading only from the check on: while the handle is open no one can write,
// rename or remove the file, so the install stage of the same run extracts
// the bytes that were checked without reading them a second time.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "foundation/places/folder_entries.h"
#include "foundation/scoped_handle.h"

// The archive `name` of the held archive folder, opened by its name relative
// to the folder (a link there is refused) and shared for reading only: the
// open fails while anyone else may write the file. Returns 0 or the Win32
// error.
DWORD OpenArchiveForReading(const FolderView& folder, const std::wstring& name, ScopedFileHandle& archive);

// Whether the folder holds a plain file `name` (not a link, not a second
// name of another file).
bool ArchivePresent(const FolderView& folder, const std::wstring& name);

struct CheckedArchive {
  std::wstring path;
  std::string md5;
  ScopedFileHandle handle;
};

// The digest of the archive `name` of the folder (`path` names it) and the
// handle it was read through: shared for reading only when the file can be
// opened so, else (someone else has it open for writing) read as it is, with
// no handle kept. Nothing when no plain file has the name.
std::optional<CheckedArchive> DigestArchive(const FolderView& folder, const std::wstring& name,
                                            const std::wstring& path);
