// The install-states table "install_states" in "install_states.db": one row
// per package with the JSON of the last app status saved for it, where the
// product's other processes read how far an install has come.
#pragma once

#include <memory>

#include <SQLiteCpp/Database.h>

#include "foundation/records/app_status.h"

// "install_states.db" in the product's "db" folder (created when missing),
// or null when it cannot be opened (foundation/local_tables/sqlite_database.h).
std::shared_ptr<SQLite::Database> OpenInstallStatesDatabase();

// Replaces the package's row with the compact JSON of `status`; false on any
// failure, nothing logged. Runs as the user.
bool SaveInstallState(const std::shared_ptr<SQLite::Database>& database, const AppStatus& status);
