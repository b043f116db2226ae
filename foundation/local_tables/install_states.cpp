/*
 * Opens the install-states database and writes one row per package name, replacing any earlier row
 * with the status serialized through nlohmann::json's conversion for AppStatus.
 * OpenInstallStatesDatabase gives the shared handle, which is then passed to each save.
 */
#include "foundation/local_tables/install_states.h"

#include <exception>

#include <SQLiteCpp/Statement.h>

#include "foundation/places/acting_as_user.h"
#include "foundation/local_tables/local_table_names.h"
#include "foundation/local_tables/sqlite_database.h"

namespace {

constexpr char kCreateInstallStates[] =
    "CREATE TABLE IF NOT EXISTS install_states(id INTEGER PRIMARY KEY AUTOINCREMENT,package_name varchar(256) "
    "unique,install_state TEXT)";
// package_name is unique, so REPLACE drops the old row of the package and inserts a new one.
constexpr char kReplaceState[] = "REPLACE INTO install_states (package_name,install_state) VALUES (?,?)";

}  // namespace

std::shared_ptr<SQLite::Database> OpenInstallStatesDatabase() {
  return SqliteDatabase::OpenDatabase(ProductTableFile(local_tables::kInstallStatesFile), kCreateInstallStates);
}

bool SaveInstallState(const std::shared_ptr<SQLite::Database>& database, const AppStatus& status) {
  if (!database) return false;
  const ActingAsUser acting;
  // Nothing is written unless the user's identity could be taken.
  if (!acting.active()) return false;
  try {
    SQLite::Statement statement(*database, kReplaceState);
    statement.bind(1, status.pkgname);
    statement.bind(2, nlohmann::json(status).dump());
    statement.exec();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
