// Reading the places the diagnosis collects from, which other programs can
// change, without ever going through a link or junction: the elevated
// installer must not be turned into a reader of other folders. Every folder
// and file is opened by handle relative to its checked, held parent
// (folder_entries.h), links refused; folders stay open while they are listed,
// so none can be swapped for a link meanwhile. Places the user can write are
// read with the user's own rights (ActingAsUser), so a link that a check
// missed leads only where the user could read anyway.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/places/acting_as_user.h"
#include "foundation/places/folder_entries.h"

// Whose rights a source is read with: the user's for the places the user can
// write (the temporary folders, the data folder's own files, the roaming
// profile, install folders); the installer's only for places that only
// administrators can read (the data folder's "Component").
enum class SourceReader { kUser, kInstaller };

// Runs with `reader`'s rights for as long as it lives.
class ReaderRights {
 public:
  explicit ReaderRights(SourceReader reader);
  ReaderRights(const ReaderRights&) = delete;
  ReaderRights& operator=(const ReaderRights&) = delete;

 private:
  std::optional<ActingAsUser> as_user_;
};

struct FolderEntry {
  FolderView folder;  // the folder it lies in, open while it is visited
  std::wstring name;
  DWORD attributes = 0;

  bool is_folder() const { return attributes & FILE_ATTRIBUTE_DIRECTORY; }
  std::wstring path() const { return folder.path + L"\\" + name; }
};

// The entries directly in the folder, in listing order; links left out.
void ForEachEntry(const FolderView& folder, const std::function<void(const FolderEntry&)>& visit);

// Every entry at every depth below the folder, in listing order, a folder
// reported before what it holds; links left out. Each sub-folder is opened
// relative to its parent with `reader`'s rights.
void ForEachEntryBelow(const FolderView& root, SourceReader reader,
                       const std::function<void(const FolderEntry&)>& visit);

// What becomes of a file larger than the copy's limit.
enum class LargerFile {
  kSkipped,  // nothing is copied from a file of the limit's size or more
  kEndKept,  // only its last `size_limit` bytes are copied (a log's latest lines)
};

// Copies the plain file `name` of `source` (not a link, not a folder, not a
// file with more than one name), opened with `reader`'s rights, into a new
// file `target_name` of `target`, made by handle with the installer's rights
// (the target is the diagnosis's administrators-only work folder); an
// existing target is never replaced. Only the bytes the file had when it was
// opened are copied: one that grows meanwhile (a log being written, or a
// file made to grow without end) stops there. A file larger than
// `size_limit` is treated as `larger` says. False when nothing was copied; a
// partly written target is removed.
bool CopyPlainFile(const FolderView& source, std::wstring_view name, SourceReader reader, const FolderView& target,
                   std::wstring_view target_name, uint64_t size_limit = std::numeric_limits<uint64_t>::max(),
                   LargerFile larger = LargerFile::kSkipped);
