// The common opening routine of the product's SQLite tables: the folder is
// created, the table's create statement run and the file put in WAL mode with
// full syncs, so the product's other processes can read while one writes.
#pragma once

#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

class SqliteDatabase {
 public:
  // The open database, or null when opening or the create statement failed.
  // Never throws.
  static std::shared_ptr<SQLite::Database> OpenDatabase(const std::wstring& path, const std::string& create_sql);

  // False when the database could not be opened; every operation then fails.
  bool IsOpen() const { return database_ != nullptr; }

 protected:
  explicit SqliteDatabase(std::shared_ptr<SQLite::Database> database) : database_(std::move(database)) {}
  ~SqliteDatabase() = default;

  std::shared_ptr<SQLite::Database> database_;
};
