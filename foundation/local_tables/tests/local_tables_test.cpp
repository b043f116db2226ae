/*
 * Exercises the local tables against real files: the config table's schema, replacement by key and
 * enciphered data, the OEM cache's per-channel entries, install states with busy waiting, and the
 * OEM source counter in the registry. Each fixture test gets its own temporary folder, which
 * stands for the user's folder. Tests open a second plain SQLiteCpp connection to inspect what a
 * table wrote. Tests of the product's own tables create a test_support::TestProduct before opening
 * them.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>

#include "foundation/field_cipher.h"
#include "foundation/local_tables/config_table.h"
#include "foundation/local_tables/install_states.h"
#include "foundation/local_tables/oem_source_counter.h"
#include "foundation/local_tables/oem_table.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;

namespace {

// Returns the stored CREATE text of one table, or an empty string when no table has that name; the
// name is bound rather than pasted into the SQL.
std::string SchemaText(SQLite::Database& database, const std::string& table) {
  SQLite::Statement query(database, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?");
  query.bind(1, table);
  return query.executeStep() ? query.getColumn(0).getString() : std::string();
}

// The key the table's builder hands in; the installer's is the device id.
std::string TestKey() { return "0123456789abcdef0123456789abcdef"; }

// The table name is pasted into the SQL, so only fixed names from these tests are passed here.
int RowCount(SQLite::Database& database, const std::string& table) {
  return database.execAndGet("SELECT count(*) FROM " + table).getInt();
}

class LocalTablesTest : public ::testing::Test {
 protected:
  // `name` in the test's folder itself, which stands for the user's folder.
  TableFile In(const wchar_t* name) const { return {folder_.wstring(), L"", name}; }

  // A fresh temporary folder for each test, made when the fixture is constructed.
  fs::path folder_ = test_support::MakeTempFolder(L"local-tables");
};

}  // namespace

// The opening creates a sub path of two missing folders. The stored schema must match the exact
// text of the table's create statement, down to spacing, and the file must be in WAL mode.
TEST_F(LocalTablesTest, OpeningCreatesTheFolderChainAndTheExactTable) {
  const fs::path path = folder_ / L"a" / L"b" / L"Configs.db";
  config_table::ConfigTable table({folder_.wstring(), L"a\\b", L"Configs.db"}, TestKey);
  ASSERT_TRUE(table.IsOpen());
  // SQLiteCpp opens read-only by default, which is enough to read the schema and the journal mode.
  SQLite::Database database(path.u8string());
  EXPECT_EQ(SchemaText(database, "configs"),
            "CREATE TABLE configs(id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(256) unique,value TEXT,encrypt "
            "int,json_data TEXT)");
  // WAL mode is stored in the file itself, so a fresh connection reports it.
  EXPECT_EQ(database.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

// A file holding plain text makes the opening or the create statement fail. The closed table then
// refuses Set and returns nothing from Get.
TEST_F(LocalTablesTest, AFileThatIsNoDatabaseLeavesTheTableClosed) {
  const fs::path path = folder_ / L"broken.db";
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fputs("this is not an SQLite database, only some text long enough to be looked at", file);
  std::fclose(file);
  config_table::ConfigTable table(In(L"broken.db"), TestKey);
  EXPECT_FALSE(table.IsOpen());
  EXPECT_FALSE(table.Set({"k", "v", false, ""}));
  EXPECT_FALSE(table.Get("k").has_value());
}

// Setting the same key twice leaves one row holding the second values; an empty key finds nothing
// and deletes nothing.
TEST_F(LocalTablesTest, RowsAreReplacedByKeyAndEmptyKeysAreRefused) {
  const fs::path path = folder_ / L"Configs.db";
  config_table::ConfigTable table(In(L"Configs.db"), TestKey);
  ASSERT_TRUE(table.Set({"k", "first", false, "{}"}));
  ASSERT_TRUE(table.Set({"k", "second", false, "[1]"}));
  const auto row = table.Get("k");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->value, "second");
  EXPECT_EQ(row->json_data, "[1]");
  EXPECT_FALSE(row->encrypt);
  EXPECT_FALSE(table.Get("").has_value());
  EXPECT_FALSE(table.Get("missing").has_value());

  // The empty key is refused, so the row for "k" stays and the count is 1.
  table.Delete("");
  // A separate connection; each count below reads what the table has committed by then.
  SQLite::Database database(path.u8string());
  EXPECT_EQ(RowCount(database, "configs"), 1);
  table.Delete("k");
  EXPECT_EQ(RowCount(database, "configs"), 0);
}

// Only json_data is enciphered: value stays plain in the file, and encrypt is stored as 1.
TEST_F(LocalTablesTest, EncipheredDataIsStoredWithTheGivenKeyAndReadBackPlain) {
  const fs::path path = folder_ / L"Configs.db";
  config_table::ConfigTable table(In(L"Configs.db"), TestKey);
  ASSERT_TRUE(table.Set({"secret", "visible", true, R"({"a":1})"}));
  {
    SQLite::Database database(path.u8string());
    SQLite::Statement query(database, "SELECT value,encrypt,json_data FROM configs WHERE key='secret'");
    ASSERT_TRUE(query.executeStep());
    EXPECT_EQ(query.getColumn(0).getString(), "visible");
    EXPECT_EQ(query.getColumn(1).getInt(), 1);
    // The stored text equals XxteaEncryptBase64 of the plain data under the same key, so for these
    // inputs the table and this call produce the same output.
    EXPECT_EQ(query.getColumn(2).getString(), XxteaEncryptBase64(R"({"a":1})", TestKey()));
  }
  const auto row = table.Get("secret");
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(row->encrypt);
  EXPECT_EQ(row->json_data, R"({"a":1})");
}

// A row inserted by hand with json_data that is not valid Base64 still reads back: key, value and
// encrypt come back as stored, and json_data comes back empty.
TEST_F(LocalTablesTest, AnEncipheredRowThatCannotBeDecipheredReadsWithEmptyData) {
  const fs::path path = folder_ / L"Configs.db";
  config_table::ConfigTable table(In(L"Configs.db"), TestKey);
  {
    // Opened read-write so the hand-made row can be inserted beside the table's own connection.
    SQLite::Database database(path.u8string(), SQLite::OPEN_READWRITE);
    database.exec("INSERT INTO configs (key,value,encrypt,json_data) VALUES ('bad','v',1,'not base64!')");
  }
  const auto row = table.Get("bad");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->key, "bad");
  EXPECT_EQ(row->value, "v");
  EXPECT_TRUE(row->encrypt);
  EXPECT_EQ(row->json_data, "");
}

// The OEM table lies in the product's app data folder as OTable.db and keeps each channel's
// component list under a key built from the channel number, here 3000.
TEST_F(LocalTablesTest, TheOemCacheKeepsTheComponentListPerChannel) {
  test_support::TestProduct product;
  oem::OemTable table(TestKey);
  ASSERT_TRUE(table.IsOpen());
  EXPECT_TRUE(fs::exists(fs::path(MultiInst::Instance().GetAppDataDir(4, false)) / L"OTable.db"));

  data::ClientUpdateInfo info;
  info.version = "3.1.0.0";
  info.components = {{123, kComponentStoreClient, "Store", "https://x/s.7z", "ABC", "3.1"},
                     {7, kComponentEngine, "Engine", "https://x/e.7z", "def", "9"}};
  table.SetClientUpdateInfo(3000, info);
  const auto row = table.Get("oem.channel.client_update_info.3000");
  ASSERT_TRUE(row.has_value());
  // The value is JSON with its keys in sorted order; exp_id is left out while it has no value, and
  // the entry is stored unenciphered with empty json_data.
  EXPECT_EQ(row->value,
            R"({"components":[{"md5":"ABC","name":"Store","size":123,"type":1,"url":"https://x/s.7z","version":"3.1"},)"
            R"({"md5":"def","name":"Engine","size":7,"type":2,"url":"https://x/e.7z","version":"9"}],"version":"3.1.0.0"})");
  EXPECT_FALSE(row->encrypt);
  EXPECT_EQ(row->json_data, "");

  const auto read = table.GetClientUpdateInfo(3000);
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->exp_id.has_value());
  ASSERT_EQ(read->components.size(), 2u);
  EXPECT_EQ(read->components[1].name, "Engine");
  EXPECT_EQ(read->components[1].type, kComponentEngine);
  // A different channel has no entry of its own.
  EXPECT_FALSE(table.GetClientUpdateInfo(3001).has_value());

  // Setting again with exp_id replaces the entry, which then reads back with it.
  info.exp_id = "e7";
  table.SetClientUpdateInfo(3000, info);
  EXPECT_EQ(table.GetClientUpdateInfo(3000)->exp_id, "e7");
  table.Delete(oem::ClientUpdateInfoKey(3000));
  EXPECT_FALSE(table.GetClientUpdateInfo(3000).has_value());
}

// Numbers for size and type are accepted and cut toward zero, so 123.7 gives 123 and 2.9 gives 2.
// Each entry in bad breaks one rule: not JSON, not an object, a missing or non-string version, a
// null exp_id, components that are not a list, a size or type of the wrong kind, a non-string
// name, or a component without its version.
TEST(ParseClientUpdateInfo, AcceptsOnlyAWellTypedList) {
  const auto ok = ParseClientUpdateInfo(
      R"({"version":"1","exp_id":"x","components":[{"size":123.7,"type":2.9,"name":"n","url":"u","md5":"m","version":"v"}]})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->exp_id, "x");
  EXPECT_EQ(ok->components.at(0).size, 123u);
  EXPECT_EQ(ok->components.at(0).type, 2);

  const char* bad[] = {
      "not json",
      "[]",
      R"({"components":[]})",
      R"({"version":1,"components":[]})",
      R"({"version":"1","exp_id":null,"components":[]})",
      R"({"version":"1","components":{}})",
      R"({"version":"1","components":[{"size":true,"type":1,"name":"n","url":"u","md5":"m","version":"v"}]})",
      R"({"version":"1","components":[{"size":"1","type":1,"name":"n","url":"u","md5":"m","version":"v"}]})",
      R"({"version":"1","components":[{"size":1,"type":null,"name":"n","url":"u","md5":"m","version":"v"}]})",
      R"({"version":"1","components":[{"size":1,"type":1,"name":5,"url":"u","md5":"m","version":"v"}]})",
      R"({"version":"1","components":[{"size":1,"type":1,"name":"n","url":"u","md5":"m"}]})",
  };
  for (const char* text : bad) EXPECT_FALSE(ParseClientUpdateInfo(text).has_value()) << text;
  // An empty component list is accepted once version is present.
  EXPECT_TRUE(ParseClientUpdateInfo(R"({"version":"1","components":[]})").has_value());
}

// package_name is unique, so the second save for com.app replaces its row and com.other adds one:
// two rows in all.
TEST(InstallStates, RowsHoldTheSortedJsonOfTheLastStatusPerPackage) {
  test_support::TestProduct product;
  const auto database = OpenInstallStatesDatabase();
  ASSERT_NE(database, nullptr);
  const fs::path file = fs::path(MultiInst::Instance().GetAppDataDir(4, false)) / L"install_states.db";
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(SchemaText(*database, "install_states"),
            "CREATE TABLE install_states(id INTEGER PRIMARY KEY AUTOINCREMENT,package_name varchar(256) "
            "unique,install_state TEXT)");

  AppStatus status = BuildAppStatus("paused", false, "sdk", "com.app", "r1", 0, "", "");
  ASSERT_TRUE(SaveInstallState(database, status));
  status.status = "Installed";
  ASSERT_TRUE(SaveInstallState(database, status));
  status.pkgname = "com.other";
  ASSERT_TRUE(SaveInstallState(database, status));

  EXPECT_EQ(RowCount(*database, "install_states"), 2);
  SQLite::Statement query(*database, "SELECT install_state FROM install_states WHERE package_name='com.app'");
  ASSERT_TRUE(query.executeStep());
  // Keys come out sorted, and fields left empty are stored as empty strings.
  EXPECT_EQ(query.getColumn(0).getString(),
            R"({"actualPkgname":"","completedLength":"","downloadSpeed":"","engineProgress":false,"gameType":0,)"
            R"("installing_market":true,"notify_source":2,"percent":"","pkgname":"com.app","recommend_id":"r1",)"
            R"("source":"sdk","status":"Installed","totalLength":""})");
  // A null database makes the save fail.
  EXPECT_FALSE(SaveInstallState(nullptr, status));
}

// The holder takes the write lock with BEGIN IMMEDIATE and keeps it for 300 ms. The writer's save
// must wait within its busy timeout instead of failing, so that timeout has to outlast the wait.
TEST(InstallStates, ASaveWaitsForAWriterInAnotherConnection) {
  test_support::TestProduct product;
  const auto holder = OpenInstallStatesDatabase();
  ASSERT_NE(holder, nullptr);
  holder->exec("BEGIN IMMEDIATE");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder->exec("COMMIT");
  });
  const auto writer = OpenInstallStatesDatabase();
  const bool saved = SaveInstallState(writer, BuildAppStatus("paused", false, "", "com.busy", "", 0, "", ""));
  // Joined before the checks, so the holder's COMMIT has finished either way.
  release.join();
  EXPECT_TRUE(saved);
  EXPECT_EQ(RowCount(*writer, "install_states"), 1);
}

// Bytes that are not valid UTF-8 in status make the save fail.
TEST(InstallStates, TextThatIsNotUtf8IsNotSaved) {
  test_support::TestProduct product;
  AppStatus status;
  status.pkgname = "com.bad";
  status.status = "\xff\xfe";
  EXPECT_FALSE(SaveInstallState(OpenInstallStatesDatabase(), status));
}

// Each case starts a fresh TestProduct, optionally seeds OemCounter in the 64-bit registry view,
// marks the sources in order, and reads the result back with -1 meaning no value.
TEST(OemSourceCounter, MarksOneKnownSourceOncePerCounter) {
  struct Case {
    int64_t before;  // -1: no value
    std::vector<std::string> sources;
    int64_t after;   // -1: still no value
  };
  // As the cases show, an unknown first source leaves the value absent even when a known source
  // follows, and "KRO" leaves 5 as it was, so matching is case sensitive.
  const Case cases[] = {
      {-1, {"kro"}, 1},          {-1, {"telk", "kro"}, 4}, {2, {"kro"}, 3},
      {9, {"rivuzu"}, 9},        {-1, {"unknown", "kro"}, -1}, {5, {"KRO"}, 5},
  };
  for (const auto& c : cases) {
    test_support::TestProduct product;
    if (c.before >= 0) {
      ASSERT_TRUE(RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), L"OemCounter", c.before));
    }
    OemSourceCounter counter;
    for (const auto& source : c.sources) counter.Mark(source);
    const int64_t after = RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), L"OemCounter", -1);
    EXPECT_EQ(after, c.after) << c.sources.front();
  }
}
