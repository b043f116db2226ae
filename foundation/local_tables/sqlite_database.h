// The common opening routine of the product's SQLite tables. The tables lie
// in the user's roaming folder, which the user can change while the
// installer runs elevated, so the file and its schema are the user's: the
// folder chain is held from the user's folder down, the file is opened by
// handle in the held folder and must be a plain file of one name (not a
// link, not a second name of a file elsewhere; nor may its journal,
// write-ahead log or shared-memory file be), and it stays held for as long as
// the connection lives. The connection runs defensive and trusts nothing its
// schema asks for. All of it, and every statement the tables run, is done
// as the user (ActingAsUser), so a link a check could not see leads only
// where the user could write anyway. Then the create statement runs and the
// file is put in WAL mode with full syncs, so the product's other processes
// can read while one writes.
#pragma once

#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

#include "foundation/local_tables/table_file.h"

class SqliteDatabase {
 public:
  // The open database, or null (logged) when the file was refused, or
  // opening or the create statement failed. The connection keeps the folder
  // and the file held. Never throws.
  static std::shared_ptr<SQLite::Database> OpenDatabase(const TableFile& file, const std::string& create_sql);

  // False when the database could not be opened; every operation then fails.
  bool IsOpen() const { return database_ != nullptr; }

 protected:
  explicit SqliteDatabase(std::shared_ptr<SQLite::Database> database) : database_(std::move(database)) {}
  ~SqliteDatabase() = default;

  std::shared_ptr<SQLite::Database> database_;
};
