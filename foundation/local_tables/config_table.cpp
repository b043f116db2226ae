/*
 * Keeps ConfigRow records in the "configs" table of the database SqliteDatabase opens, creating
 * the table on first open. Set, Get and Delete each need an open database and an active
 * ActingAsUser, and they turn every SQLite exception into false, an empty result or a log line.
 * Get decodes through ReadRow, which deciphers json_data with the same CipherKey that Set used to
 * encipher it.
 */
#include "foundation/local_tables/config_table.h"

#include <exception>
#include <utility>

#include "foundation/places/acting_as_user.h"
#include "foundation/caught_error.h"
#include "foundation/field_cipher.h"
#include "foundation/logger.h"

namespace config_table {

namespace {

constexpr char kCreateConfigs[] =
    "CREATE TABLE IF NOT EXISTS configs(id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(256) unique,value "
    "TEXT,encrypt int,json_data TEXT)";
// REPLACE removes the row with the same unique key before inserting, so each Set of a key gives
// the row a new id.
constexpr char kReplaceRow[] = "REPLACE INTO configs (key,value,encrypt,json_data) VALUES (?,?,?,?)";
constexpr char kSelectRow[] = "SELECT * FROM configs where key=?";
constexpr char kDeleteRow[] = "DELETE FROM configs where key=?";

// Indexes into the columns of SELECT *, where 0 is id; they depend on the column order in
// kCreateConfigs.
enum Column { kKeyColumn = 1, kValueColumn = 2, kEncryptColumn = 3, kJsonDataColumn = 4 };

}  // namespace

ConfigTable::ConfigTable(const TableFile& file, CipherKey cipher_key)
    : SqliteDatabase(OpenDatabase(file, kCreateConfigs)), cipher_key_(std::move(cipher_key)) {}

bool ConfigTable::Set(const ConfigRow& row) {
  if (!database_) return false;
  const ActingAsUser acting;
  if (!acting.active()) return false;
  try {
    SQLite::Statement statement(*database_, kReplaceRow);
    statement.bind(1, row.key);
    statement.bind(2, row.value);
    statement.bind(3, row.encrypt ? 1 : 0);
    // The key is called again for every row written; an empty key string, unlike in Get, is not
    // refused here.
    statement.bind(4, row.encrypt ? XxteaEncryptBase64(row.json_data, cipher_key_()) : row.json_data);
    statement.exec();
    return true;
  } catch (const std::exception& error) {
    Log("write configs row fail, key: {}, {}", row.key, error.what());
    return false;
  }
}

std::optional<ConfigRow> ConfigTable::Get(const std::string& key) {
  if (!database_ || key.empty()) return std::nullopt;
  const ActingAsUser acting;
  if (!acting.active()) return std::nullopt;
  try {
    SQLite::Statement statement(*database_, kSelectRow);
    statement.bind(1, key);
    if (!statement.executeStep()) return std::nullopt;
    return ReadRow(statement);
  } catch (...) {
    Log("read configs row fail, key: {}, {}", key, CaughtErrorText());
    return std::nullopt;
  }
}

void ConfigTable::Delete(const std::string& key) {
  if (!database_ || key.empty()) return;
  const ActingAsUser acting;
  if (!acting.active()) return;
  try {
    SQLite::Statement statement(*database_, kDeleteRow);
    statement.bind(1, key);
    // A key with no row deletes nothing and is not reported as an error.
    statement.executeStep();
  } catch (...) {
    Log("delete configs row fail, key: {}, {}", key, CaughtErrorText());
  }
}

ConfigRow ConfigTable::ReadRow(SQLite::Statement& statement) {
  ConfigRow row;
  row.key = statement.getColumn(kKeyColumn).getString();
  row.value = statement.getColumn(kValueColumn).getString();
  row.encrypt = statement.getColumn(kEncryptColumn).getInt() != 0;
  row.json_data = statement.getColumn(kJsonDataColumn).getString();
  // Only rows stored with encrypt set ask for the cipher key when read.
  if (row.encrypt) row.json_data = XxteaDecryptBase64(row.json_data, cipher_key_());
  return row;
}

}  // namespace config_table
