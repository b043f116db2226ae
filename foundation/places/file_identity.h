// Whether a name leads to a file already open: the check that what the
// system loaded or started from a path is the very file that was checked
// through a held handle, whatever links the path went through.
#pragma once

#include <windows.h>

#include <string>

// True when `path` names the open `file` itself: the same index on the same
// volume. False when either cannot be read.
bool NamesOpenFile(const std::wstring& path, HANDLE file);
