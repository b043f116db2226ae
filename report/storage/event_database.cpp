#include "report/storage/event_database.h"

#include <sqlite3.h>

#include <exception>
#include <stdexcept>

#include "report/log/log_record.h"
#include "report/storage/request_storage.h"
#include "report/utils/held_file.h"
#include "report/utils/text_conversion.h"

namespace Trovel {

std::shared_ptr<SQLite::Database> OpenEventDatabase(const std::wstring& folder_path, const std::wstring& file_name,
                                                    FileHandle& file) {
  std::wstring path;
  const DWORD error = HoldFileIn(folder_path, file_name, file, path);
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
