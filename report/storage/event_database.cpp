#include "report/storage/event_database.h"

#include <sqlite3.h>

#include <exception>
#include <stdexcept>

#include "report/log/log_record.h"
#include "report/storage/request_storage.h"
#include "report/utils/held_file.h"
#include "report/utils/held_folder_chain.h"
#include "report/utils/text_conversion.h"

namespace Trovel {
namespace {

// SQLite makes and opens these by name beside the database: one that is
// already there must be a plain file of that one name as well.
bool CompanionsArePlain(const HeldFolders& folder, const std::wstring& file_name) {
  for (const wchar_t* suffix : {L"-journal", L"-wal", L"-shm"}) {
    // Attributes alone and every sharing: a look that gets in nobody's way.
    FileHandle companion;
    const DWORD error =
        OpenInHeldFolder(folder, file_name + suffix, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FileOpening::kExisting, companion);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<SQLite::Database> OpenEventDatabase(const HeldFolders& folder, const std::wstring& file_name,
                                                    FileHandle& file) {
  std::wstring path;
  DWORD error = HoldFileIn(folder, file_name, file, path);
  if (error == ERROR_SUCCESS && !CompanionsArePlain(folder, file_name)) {
    file.reset();
    error = kErrorLinkInFolderPath;
  }
  if (error != ERROR_SUCCESS) {
    TROVEL_LOG(kLogError) << "db file refused, error: " << error << ", file: " << WideToUtf8(file_name);
    return nullptr;
  }
  try {
    auto database = std::make_shared<SQLite::Database>(WideToUtf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                       kStoreBusyTimeoutMs);
    // Before anything reads the schema: no statement may alter the file
    // beyond what SQL allows, and no view or trigger stored in it may call
    // a function of the connection's.
    if (sqlite3_db_config(database->getHandle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) {
      throw std::runtime_error("the defensive mode cannot be set");
    }
    database->exec("PRAGMA trusted_schema=OFF");
    return database;
  } catch (const std::exception& error) {
    TROVEL_LOG(kLogError) << "db init error:" << error.what() << ", path: " << WideToUtf8(path);
    file.reset();
    return nullptr;
  }
}

}  // namespace Trovel
