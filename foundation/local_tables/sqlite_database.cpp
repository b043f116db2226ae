#include "foundation/local_tables/sqlite_database.h"

#include <sqlite3.h>

#include <optional>
#include <stdexcept>

#include "foundation/places/acting_as_user.h"
#include "foundation/caught_error.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/local_tables/local_table_names.h"
#include "foundation/logger.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "foundation/places/usual_path_form.h"

namespace {

constexpr char kJournalPragmas[] = "PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;";
// SQLite makes and opens these by name beside the database.
constexpr const wchar_t* kCompanionSuffixes[] = {L"-journal", L"-wal", L"-shm"};

// A connection with what keeps its file where it was checked: the folder
// chain, and the file without delete sharing (so it cannot be renamed,
// removed or replaced while the connection lives). Members go in reverse
// order: the connection first.
struct HeldConnection {
  HeldFolder folder;
  ScopedFileHandle file;
  std::optional<SQLite::Database> database;

  HeldConnection() = default;
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;
  ~HeldConnection() {
    // Closing the last connection removes the write-ahead log beside the
    // file: that is the user's work too.
    const ActingAsUser acting;
    database.reset();
  }
};

// Each companion file that is there must be a plain file of one name too.
DWORD CheckCompanions(const FolderView& folder, const std::wstring& name) {
  for (const wchar_t* suffix : kCompanionSuffixes) {
    EntryRequest look;
    look.access = 0;  // attributes alone and every sharing: in nobody's way
    look.share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    ScopedFileHandle companion;
    const DWORD error = OpenFolderEntry(folder, name + suffix, look, companion);
    if (error == ERROR_FILE_NOT_FOUND) continue;
    if (error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

DWORD HoldTableFile(const TableFile& file, HeldConnection& held) {
  if (file.user_folder.empty()) return ERROR_PATH_NOT_FOUND;
  if (const DWORD error = HoldFolderBelow(file.user_folder, file.sub_path, FolderCreation::kCreateMissing, held.folder)) {
    return error;
  }
  EntryRequest hold;
  hold.opening = EntryOpening::kOpenOrCreate;
  hold.access = 0;  // the hold reads no data and leaves SQLite's sharing alone
  hold.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const FolderView view = ViewOf(held.folder);
  if (const DWORD error = OpenFolderEntry(view, file.name, hold, held.file)) return error;
  return CheckCompanions(view, file.name);
}

}  // namespace

std::shared_ptr<SQLite::Database> SqliteDatabase::OpenDatabase(const TableFile& file, const std::string& create_sql) {
  const ActingAsUser acting;
  if (!acting.active()) {
    Log("local table skipped, cannot act as the user, error: {}, file: {}", acting.error(), WideToUtf8(file.name));
    return nullptr;
  }
  auto held = std::make_shared<HeldConnection>();
  if (const DWORD error = HoldTableFile(file, *held)) {
    Log("local table refused, error: {}, folder: {}\\{}, file: {}", error, WideToUtf8(file.user_folder),
        WideToUtf8(file.sub_path), WideToUtf8(file.name));
    return nullptr;
  }
  // Named from the held folder's final path: it resolves through nothing the
  // user can change while the folder is held.
  const std::wstring path = UsualPathForm(held->folder.path() + L"\\" + file.name);
  try {
    SQLite::Database& database = held->database.emplace(
        WideToUtf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, local_tables::kBusyTimeoutMs);
    // Before anything reads the schema: no statement may alter the file
    // beyond what SQL allows, and no view or trigger stored in it may call
    // a function of the connection's.
    if (sqlite3_db_config(database.getHandle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) {
      throw std::runtime_error("the defensive mode cannot be set");
    }
    database.exec("PRAGMA trusted_schema=OFF");
    database.exec(create_sql);
    database.exec(kJournalPragmas);
  } catch (...) {
    Log("open database fail, path: {}, {}", WideToUtf8(path), CaughtErrorText());
    return nullptr;
  }
  // The write-ahead log and shared memory are made now: a name put there
  // between the first look and SQLite's own opening is refused as well.
  if (const DWORD error = CheckCompanions(ViewOf(held->folder), file.name)) {
    Log("local table refused, error: {}, file: {}", error, WideToUtf8(path));
    return nullptr;
  }
  return std::shared_ptr<SQLite::Database>(held, &*held->database);
}
