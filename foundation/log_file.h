// The log file in the product's temporary folder. The folder is the user's to
// write in, and the installer runs elevated: a link or a second name of
// another file (a hard link) planted at the log's name would have the
// installer append to whatever it names. The log is opened and made only by
// handle relative to the held folder (folder_entries.h), with the user's own
// rights (ActingAsUser): a plain file with no other name is appended to; a
// link or a second name is removed as itself and the log made anew; a
// folder, or a link the system does not show as one (Wine), is left alone,
// and the run has no log file.
#pragma once

#include <string_view>

#include "foundation/places/folder_entries.h"
#include "foundation/scoped_handle.h"

// Opens the file `name` of the held folder for appending (a new file when
// `append` is false, or when what has the name is not a plain file of its
// own); an invalid handle when neither can be had.
ScopedFileHandle OpenLogFile(const FolderView& folder, std::wstring_view name, bool append);
