// Links that Windows code sees as junctions, for tests of code that must not
// walk through one. Wine cannot make a junction, but a Unix symbolic link to a
// folder, made from the Linux side, shows to Windows code as a reparse point
// that is a folder, just as a junction does.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace test_support {

// Makes `link` (which must not exist) point at the folder `target` through
// the system's "ln"; true once the link shows as a reparse point.
bool MakeFolderLink(const std::filesystem::path& link, const std::filesystem::path& target);

// Makes `link` (which must not exist) a Unix symbolic link to the file
// `target`; true once it is there. Wine does not show it as a reparse point,
// but the final path of what it opens is the target's.
bool MakeFileLink(const std::filesystem::path& link, const std::filesystem::path& target);

// Removes the link itself (never what it points at) through the system's
// "rm", since Wine cannot remove the Unix link that stands for a junction;
// true once it is gone. Best before the target goes: a link to nothing
// shows as gone at once, while "rm" may still be at work.
bool RemoveLink(const std::filesystem::path& link);

// True when the folder or file could be renamed (and was renamed back): a
// held folder, or one below it, cannot be.
bool CanRename(const std::filesystem::path& path);

// True when the path names a reparse point (a junction or link) itself.
bool IsLink(const std::filesystem::path& path);

// True when a link that code under test removed is gone, as it is on
// Windows, or, since Wine cannot remove the Unix link that stands for one,
// is still that link (and so was not replaced by anything else).
bool RemovedAsALink(const std::filesystem::path& path);

// A fresh folder for a link to point at, holding "keep.txt" and
// "sub\keep.txt": a delete that walks through the link removes them.
std::filesystem::path MakeLinkTarget();
// True when both files are still there.
bool LinkTargetIntact(const std::filesystem::path& target);

// Everything below `folder`, a line per entry: its relative path in UTF-8,
// and for a file "=" and its content. Two readings compare equal when
// nothing was made, written or removed below the folder meanwhile.
std::set<std::string> FolderContents(const std::filesystem::path& folder);

}  // namespace test_support
