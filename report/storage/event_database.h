// The event database's connection. Its file lies in a folder the user can
// write while the process may run elevated, so the file and its schema are
// the user's: the file is held and must be a plain file where the path was
// built (not a link, not a second name of a file elsewhere; nor may be a
// journal, write-ahead log or shared-memory file found beside it), and the
// connection runs defensive, trusting nothing its schema asks for.
#pragma once

#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

#include "report/utils/held_folder_chain.h"
#include "report/utils/win_handle.h"

namespace Trovel {

// Opens (creates) `file_name` in the held folder; `file` holds the file for
// as long as the connection is used. Null (logged) when the file is refused
// or cannot be opened.
std::shared_ptr<SQLite::Database> OpenEventDatabase(const HeldFolders& folder, const std::wstring& file_name,
                                                    FileHandle& file);

}  // namespace Trovel
