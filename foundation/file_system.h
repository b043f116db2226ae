// File and folder tests that never throw: existence of any entry, creating a
// folder with its missing parents, and removing a folder tree or a folder's
// contents. The removals never go through a junction or link: a reparse point
// is removed as a link, and each folder is held open while it is emptied, so
// no one can put a link in its place meanwhile.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/scoped_handle.h"

// Opens the folder itself, never what a link in its place points at, and
// shares it for reading and writing but not for deletion: while the handle is
// held no one can rename, remove or replace the folder, so its path keeps
// naming what was checked. Invalid when the path is not a plain folder.
ScopedFileHandle HoldPlainFolder(const std::wstring& folder);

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

// Removes everything in the folder except the entries directly in it for
// which `keep` answers true (called with the entry's name); errors on the way
// are ignored, and links inside are removed themselves, never followed. False
// when the path is not a plain folder (missing, a file, or a link, which has
// no contents of its own), and then nothing is removed.
bool RemoveFolderContents(std::wstring_view path, const std::function<bool(std::wstring_view name)>& keep);
