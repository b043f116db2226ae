// Creating a file that replaces any file of the same name, as CreateFileW's
// CREATE_ALWAYS does, without truncating a file that is made anew. Under Wine
// on ext4 a file truncated at its creation has each close of it write back
// all of its cached pages first: a large file just written (a download, an
// extracted item) would then wait for its data to reach the disk.
#pragma once

#include <windows.h>

#include <string>

// A handle as CreateFileW gives it (INVALID_HANDLE_VALUE and the error in
// GetLastError on failure): a new file when none is there, else the existing
// one emptied, as CREATE_ALWAYS opens it.
HANDLE CreateOrReplaceFile(const std::wstring& path, DWORD access, DWORD share, DWORD attributes);
