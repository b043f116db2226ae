// Creating a file that takes the place of whatever has its name, without
// writing into what was there: the name may be a link or a second name of
// another file, planted where others can write, and only the name goes. The
// file is always made anew, never truncated: under Wine on ext4 a file
// truncated at its creation has each close of it write back all of its cached
// pages first, so a large file just written (a download) would wait for its
// data to reach the disk.
#pragma once

#include <windows.h>

#include <string>

// A handle as CreateFileW gives it (INVALID_HANDLE_VALUE and the error in
// GetLastError on failure) to a new, empty file at `path`. What had the name
// is removed as itself; when another program has it open for writing (or
// without sharing its deletion) nothing is removed and the error is
// ERROR_SHARING_VIOLATION.
HANDLE CreateOrReplaceFile(const std::wstring& path, DWORD access, DWORD share, DWORD attributes);
