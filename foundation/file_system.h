// File and folder tests that never throw: existence of any entry and
// creating a folder with its missing parents. Work inside folders that others
// can write goes by handle instead (folder_entries.h).
#pragma once

#include <string_view>

// True for an existing file or folder.
bool FileExists(std::wstring_view path);

// True when the path already exists (as anything) or a folder was created
// there with all its missing parents.
bool CreateDirectoriesIfMissing(std::wstring_view path);
