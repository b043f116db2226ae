// A component archive whose digest was found right, held open shared for
// reading only from the check on: while the handle is open no one can write,
// rename or remove the file, so the install stage of the same run extracts
// the bytes that were checked without reading them a second time.
#pragma once

#include <windows.h>

#include <string>

#include "foundation/scoped_handle.h"

// Shared for reading only: the open fails while anyone else may write the
// file.
ScopedFileHandle OpenArchiveForReading(const std::wstring& path);

struct CheckedArchive {
  std::wstring path;
  std::string md5;
  ScopedFileHandle handle;
};

// The digest of the archive at `path` and the handle it was read through:
// shared for reading only when the file can be opened so, else (someone else
// has it open for writing) read as it is, with no handle kept.
CheckedArchive DigestArchive(const std::wstring& path);
