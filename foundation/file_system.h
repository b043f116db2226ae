// File and folder tests that never throw: existence of any entry, creating a
// folder with its missing parents, and removing a folder tree.
#pragma once

#include <string_view>

// True for an existing file or folder.
bool FileExists(std::wstring_view path);

// True when the path already exists (as anything) or a folder was created
// there with all its missing parents.
bool CreateDirectoriesIfMissing(std::wstring_view path);

// Removes the folder with everything in it; errors on the way are ignored.
// Links and junctions inside are removed themselves, never followed. The
// emptied folder's own removal is tried up to `attempts` times, a moment
// apart, while the system answers that it is not empty yet or denies access
// (another process may still be closing a file in it). True when the path is
// gone afterwards.
bool RemoveFolderTree(std::wstring_view path, int attempts);
