// The key-value table "configs" used for caches and settings. One column,
// json_data, may be stored enciphered with the key its builder hands in (the
// installer's is the machine's device id); key and value never are. Every
// failure shows as false or no result. Every statement runs as the user
// (ActingAsUser), as the opening does (foundation/local_tables/sqlite_database.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <SQLiteCpp/Statement.h>

#include "foundation/local_tables/sqlite_database.h"

namespace config_table {

struct ConfigRow {
  std::string key;
  std::string value;
  bool encrypt = false;  // json_data is kept enciphered
  std::string json_data;
};

// Gives the cipher key of the json_data column, asked each time a row is
// enciphered or deciphered.
using CipherKey = std::function<std::string()>;

class ConfigTable : public SqliteDatabase {
 public:
  ConfigTable(const TableFile& file, CipherKey cipher_key);
  virtual ~ConfigTable() = default;

  // Inserts the row or replaces the one with its key.
  bool Set(const ConfigRow& row);
  // No result for an empty key, a missing row or any failure.
  std::optional<ConfigRow> Get(const std::string& key);
  void Delete(const std::string& key);

 protected:
  // Decodes the statement's current row; a json_data that cannot be
  // deciphered reads as empty.
  virtual ConfigRow ReadRow(SQLite::Statement& statement);

 private:
  CipherKey cipher_key_;
};

}  // namespace config_table
