// The log file in the product's temporary folder. The folder is the user's to
// write in, and the installer runs elevated: a link or a second name of
// another file (a hard link) planted at the log's name would have the
// installer append to whatever it names. Such a name is removed as itself and
// the log made anew; only a plain file with no other name is appended to.
// A name that leads anywhere but the log's own path is left alone, and the
// run has no log file.
#pragma once

#include <string>

#include "foundation/scoped_handle.h"

// Opens `path` for appending (a new file when `append` is false, or when what
// has the name is not a plain file of its own); an invalid handle when
// neither can be had.
ScopedFileHandle OpenLogFile(const std::wstring& path, bool append);
