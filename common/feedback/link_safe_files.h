// Reading the places the diagnosis collects from, which other programs can
// change, without ever going through a link or junction: the elevated
// installer must not be turned into a reader of other folders. Folders are
// held open (not shared for deletion) while they are listed, so none can be
// swapped for a link meanwhile; links met on the way are left out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

enum class PathKind { kMissing, kFile, kFolder, kLink };

// What the path names itself, a link not followed.
PathKind GetPathKind(const std::wstring& path);

struct FolderEntry {
  std::wstring path;
  std::wstring name;
  DWORD attributes = 0;

  bool is_folder() const { return attributes & FILE_ATTRIBUTE_DIRECTORY; }
};

// The entries directly in the folder, in listing order; nothing when the path
// is not a plain folder.
void ForEachEntry(const std::wstring& folder, const std::function<void(const FolderEntry&)>& visit);

// Every entry at every depth below the folder, in listing order, a folder
// reported before what it holds; nothing when the path is not a plain folder.
void ForEachEntryBelow(const std::wstring& root, const std::function<void(const FolderEntry&)>& visit);

// What becomes of a file larger than the copy's limit.
enum class LargerFile {
  kSkipped,  // nothing is copied from a file of the limit's size or more
  kEndKept,  // only its last `size_limit` bytes are copied (a log's latest lines)
};

// Copies a plain file (not a link, not a folder, not a file with more than
// one name, and named by `source` as its final path, so reached through no
// link) into a new file at `target`; an existing target is never replaced. Only the bytes the file had when it was
// opened are copied: one that grows meanwhile (a log being written, or a file made to grow without end) stops there. A
// file larger than `size_limit` is treated as `larger` says. False when nothing was copied; a partly written target is
// removed.
bool CopyPlainFile(const std::wstring& source, const std::wstring& target,
                   uint64_t size_limit = std::numeric_limits<uint64_t>::max(),
                   LargerFile larger = LargerFile::kSkipped);
