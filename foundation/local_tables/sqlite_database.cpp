#include "foundation/local_tables/sqlite_database.h"

#include <filesystem>

#include "foundation/caught_error.h"
#include "foundation/file_system.h"
#include "foundation/local_tables/local_table_names.h"
#include "foundation/logger.h"
#include "foundation/text_encoding.h"

namespace {

constexpr char kJournalPragmas[] = "PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;";

}  // namespace

std::shared_ptr<SQLite::Database> SqliteDatabase::OpenDatabase(const std::wstring& path,
                                                               const std::string& create_sql) {
  CreateDirectoriesIfMissing(std::filesystem::path(path).parent_path().wstring());
  try {
    auto database = std::make_shared<SQLite::Database>(WideToUtf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                       local_tables::kBusyTimeoutMs);
    database->exec(create_sql);
    database->exec(kJournalPragmas);
    return database;
  } catch (...) {
    Log("open database fail, path: {}, {}", WideToUtf8(path), CaughtErrorText());
    return nullptr;
  }
}
