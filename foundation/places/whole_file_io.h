// Whole small files read and written through a handle that was opened by
// other means (by name relative to a held folder, say), so the path is never
// looked up again.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/places/folder_entries.h"

// The file's bytes from its start; nothing when it cannot be read or holds
// more than `limit` bytes (what a peer or another account wrote there is read
// no further than a sane size).
std::optional<std::string> ReadWholeFile(HANDLE file, size_t limit);

// Writes all of `bytes` at the file's current position; false on any error.
bool WriteWholeFile(HANDLE file, std::string_view bytes);

// A new file `name` in the held folder, in place of whatever had that name
// (ReplaceFolderEntry: removed as itself first, never written through),
// holding `bytes`, flushed. Returns 0 or the Win32 error.
DWORD WriteFolderFile(const FolderView& folder, std::wstring_view name, std::string_view bytes);
