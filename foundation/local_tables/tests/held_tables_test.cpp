// The local tables lie below the user's roaming folder, which the user can
// change while the installer runs elevated: a link or a second name planted
// at the tables' folders, at a table's file or at a file SQLite keeps beside
// it is refused and what it points at stays untouched; an open table keeps
// its folder and file where they were checked; the connection runs
// defensive; and every file SQLite opens or deletes for a table is opened
// or deleted while the thread acts as the user.
#include <windows.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "foundation/places/acting_as_user.h"
#include "foundation/local_tables/config_table.h"
#include "foundation/local_tables/install_states.h"
#include "foundation/local_tables/oem_table.h"
#include "foundation/multi_inst.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;

namespace {

// The folder chain below the temporary roaming folder; the plant cases build their links at
// exactly these names, so the table's hold meets them.
constexpr wchar_t kSubPath[] = L"Morvale\\Pellora\\db";

// Handed to each table as a callable; these tests only need it to stay fixed.
std::string TestKey() { return "0123456789abcdef0123456789abcdef"; }

// Copies the char8_t text byte for byte into a std::string, because SQLiteCpp takes the file name
// as narrow UTF-8 text; nothing is converted.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The kinds of entry a plant case leaves: a folder link at the chain's first folder or at db, a
// file link, or a second name made with CreateHardLinkW.
enum class Plant { kFolderLinkAtMaker, kFolderLinkAtDb, kFileLink, kHardLink };

// label names the case in SCOPED_TRACE; name is used only by the file plants and is null for the
// folder plants.
struct PlantCase {
  const char* label;
  Plant plant;
  const wchar_t* name;  // the planted entry's name in the db folder (file plants)
};

// What another program of the user could put in the roaming folder before
// the installer opens "Configs.db" in Morvale\Pellora\db.
const PlantCase kPlants[] = {
    {"folder link at Morvale", Plant::kFolderLinkAtMaker, nullptr},
    {"folder link at db", Plant::kFolderLinkAtDb, nullptr},
    {"file link at the table", Plant::kFileLink, L"Configs.db"},
    {"second name at the table", Plant::kHardLink, L"Configs.db"},
    {"file link at the write-ahead log", Plant::kFileLink, L"Configs.db-wal"},
    {"second name at the shared memory", Plant::kHardLink, L"Configs.db-shm"},
    {"file link at the journal", Plant::kFileLink, L"Configs.db-journal"},
    {"second name at the journal", Plant::kHardLink, L"Configs.db-journal"},
};

// Records the files SQLite opens and deletes through its default file
// system, and whether the thread acted as the user at that moment.
class FileSystemWatch {
 public:
  // One open or delete that SQLite asked for: the file name (empty for a nameless temporary file)
  // and whether the calling thread acted as the user at that moment.
  struct Call {
    std::string name;
    bool as_user;
  };

  // Copies the default VFS, swaps in the recording open and delete, and registers the copy as the
  // new default, so every connection opened later without a VFS name goes through it; every other
  // method stays the real one.
  FileSystemWatch() {
    real_ = sqlite3_vfs_find(nullptr);
    watch_ = *real_;
    watch_.zName = "acting-as-user-watch";
    watch_.xOpen = &Open;
    watch_.xDelete = &Delete;
    current_ = this;
    sqlite3_vfs_register(&watch_, 1);
  }
  // Makes the real VFS the default again and clears current_. Connections opened through the watch
  // must close before this runs, because their callbacks read current_.
  ~FileSystemWatch() {
    sqlite3_vfs_unregister(&watch_);
    sqlite3_vfs_register(real_, 1);
    current_ = nullptr;
  }

  // Returns a copy taken under the lock, so the caller's list no longer changes when SQLite
  // records further calls.
  std::vector<Call> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<Call> deleted() const {
    std::lock_guard lock(mutex_);
    return deleted_;
  }

 private:
  // The member pointer picks opened_ or deleted_, so both callbacks share one locked append;
  // ThreadActsAsUser is read at the moment of the call.
  static void Record(std::vector<Call> FileSystemWatch::*calls, const char* name) {
    std::lock_guard lock(current_->mutex_);
    (current_->*calls).push_back({name ? name : "", ThreadActsAsUser()});
  }
  // Records the call before forwarding it, so an open that the real VFS then refuses is still
  // checked for acting as the user.
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    Record(&FileSystemWatch::opened_, name);
    return current_->real_->xOpen(current_->real_, name, file, flags, out_flags);
  }
  // Deletes are handled the same way; SQLite makes them when the last connection closes and
  // removes the write-ahead log.
  static int Delete(sqlite3_vfs*, const char* name, int sync) {
    Record(&FileSystemWatch::deleted_, name);
    return current_->real_->xDelete(current_->real_, name, sync);
  }

  // The callbacks reach the watch only through this pointer, so only one watch can be live at a
  // time.
  static inline FileSystemWatch* current_ = nullptr;
  sqlite3_vfs* real_ = nullptr;
  // The registered copy, which must outlive its registration, so it lives inside the watch itself.
  sqlite3_vfs watch_{};
  mutable std::mutex mutex_;
  std::vector<Call> opened_, deleted_;
};

// The size check comes first, so compare never gets a start position past the text.
// "Configs.db-wal" does not end with "Configs.db", so each file counts under one kind only.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Each plant case builds fresh roaming and target folders, plants one entry and tries the table.
// It then checks that the table stayed closed and that target is exactly as it was.
TEST(HeldTables, APlantedLinkOrSecondNameIsRefusedAndWhatItPointsAtIsUntouched) {
  for (const PlantCase& c : kPlants) {
    SCOPED_TRACE(c.label);
    const fs::path roaming = test_support::MakeTempFolder(L"tables-roaming");
    const fs::path db = roaming / L"Morvale" / L"Pellora" / L"db";
    const fs::path target = test_support::MakeLinkTarget();
    const fs::path victim = target / L"victim.db";
    // Empty, so SQLite would take it for a database of its own and write it.
    std::ofstream(victim, std::ios::binary).close();
    fs::path planted;
    switch (c.plant) {
      // The link stands at the chain's first folder, so the whole chain below it would resolve
      // into target.
      case Plant::kFolderLinkAtMaker:
        planted = roaming / L"Morvale";
        ASSERT_TRUE(test_support::MakeFolderLink(planted, target));
        break;
      // Only the parents are made, because db itself is the link.
      case Plant::kFolderLinkAtDb:
        planted = db;
        fs::create_directories(db.parent_path());
        ASSERT_TRUE(test_support::MakeFolderLink(planted, target));
        break;
      // A file link at the table's name, or at one of its companion names, inside a real db
      // folder.
      case Plant::kFileLink:
        planted = db / c.name;
        fs::create_directories(db);
        ASSERT_TRUE(test_support::MakeFileLink(planted, victim));
        break;
      // A second name of victim inside a real db folder; nothing in the folder chain differs, only
      // the file itself.
      case Plant::kHardLink:
        planted = db / c.name;
        fs::create_directories(db);
        ASSERT_TRUE(CreateHardLinkW(planted.c_str(), victim.c_str(), nullptr));
        break;
    }
    // The snapshot is taken after planting, so the comparison sees only what opening the table
    // did.
    const std::set<std::string> before = test_support::FolderContents(target);
    {
      // The table lives in its own scope, so its destructor and anything done on closing run
      // before target is compared.
      config_table::ConfigTable table({roaming.wstring(), kSubPath, L"Configs.db"}, TestKey);
      EXPECT_FALSE(table.IsOpen());
      // A refused table refuses every operation too, not only the opening.
      EXPECT_FALSE(table.Set({"k", "v", false, ""}));
    }
    EXPECT_EQ(test_support::FolderContents(target), before) << "nothing was made, written or removed behind the plant";
    EXPECT_TRUE(test_support::LinkTargetIntact(target));
    std::error_code ignored;
    // A hard link is removed as an ordinary name and victim stays; the links go through
    // RemoveLink.
    if (c.plant == Plant::kHardLink) {
      fs::remove(planted, ignored);
    } else {
      test_support::RemoveLink(planted);
    }
    fs::remove_all(roaming, ignored);
    fs::remove_all(target, ignored);
  }
}

// The same refusal, this time through the product's own table builders, which find the folder by
// themselves instead of taking a TableFile from the test.
TEST(HeldTables, TheProductsTablesAreRefusedThroughALinkAtTheDbFolder) {
  test_support::TestProduct product;
  // The folder that ProductTableFile resolves to, as the next test checks; its parent is made so
  // that the link can stand at db.
  const fs::path db = MultiInst::Instance().GetAppDataDir(4, false);
  fs::create_directories(db.parent_path());
  const fs::path target = test_support::MakeLinkTarget();
  ASSERT_TRUE(test_support::MakeFolderLink(db, target));
  const std::set<std::string> before = test_support::FolderContents(target);

  EXPECT_FALSE(oem::OemTable(TestKey).IsOpen());
  EXPECT_EQ(OpenInstallStatesDatabase(), nullptr);
  EXPECT_FALSE(config_table::ConfigTable(ProductTableFile(L"Configs.db"), TestKey).IsOpen());
  // None of the three builders wrote through the link into target.
  EXPECT_EQ(test_support::FolderContents(target), before);
  std::error_code ignored;
  test_support::RemoveLink(db);
  fs::remove_all(target, ignored);
}

// Joining user_folder and sub_path must give the app data folder, and sub_path must start at the
// product's first folder and end at db, so the hold covers the whole chain.
TEST(HeldTables, TheProductsTablesLieInTheDbFolderBelowTheRoamingFolder) {
  test_support::TestProduct product;
  const TableFile file = ProductTableFile(L"OTable.db");
  EXPECT_EQ(file.name, L"OTable.db");
  EXPECT_EQ(fs::path(file.user_folder) / file.sub_path, fs::path(MultiInst::Instance().GetAppDataDir(4, false)));
  EXPECT_TRUE(file.sub_path.starts_with(L"Morvale\\")) << fs::path(file.sub_path);
  EXPECT_TRUE(file.sub_path.ends_with(L"\\db")) << fs::path(file.sub_path);
}

// While the table is open, its folders and file cannot be renamed, yet a second connection can
// still read the file; after closing, renames work again.
TEST(HeldTables, AnOpenTableKeepsItsFolderAndFileWhereTheyWereChecked) {
  const fs::path roaming = test_support::MakeTempFolder(L"tables-roaming");
  const fs::path db = roaming / L"Morvale" / L"Pellora" / L"db";
  {
    config_table::ConfigTable table({roaming.wstring(), kSubPath, L"Configs.db"}, TestKey);
    ASSERT_TRUE(table.IsOpen());
    ASSERT_TRUE(table.Set({"k", "v", false, ""}));
    // The db folder and the chain's first folder are both held, not only the file's own folder.
    EXPECT_FALSE(test_support::CanRename(db));
    EXPECT_FALSE(test_support::CanRename(roaming / L"Morvale"));
    EXPECT_FALSE(test_support::CanRename(db / L"Configs.db")) << "the file cannot be swapped while open";
    // Another connection, as the product's other processes open the file.
    SQLite::Database other(Utf8(db / L"Configs.db"), SQLite::OPEN_READWRITE);
    // The hold leaves read and write sharing open, so this second connection sees the row that was
    // just set.
    EXPECT_EQ(other.execAndGet("SELECT value FROM configs WHERE key='k'").getString(), "v");
  }
  EXPECT_TRUE(test_support::CanRename(db)) << "closed, the folders are the user's again";
  EXPECT_TRUE(test_support::CanRename(db / L"Configs.db"));
  std::error_code ignored;
  fs::remove_all(roaming, ignored);
}

// Checks the two settings that OpenDatabase makes before the create statement, then shows that
// defensive mode refuses a direct schema write.
TEST(HeldTables, TheConnectionIsDefensiveAndTrustsNothingItsSchemaAsks) {
  const fs::path roaming = test_support::MakeTempFolder(L"tables-roaming");
  const auto database = SqliteDatabase::OpenDatabase({roaming.wstring(), kSubPath, L"t.db"},
                                                     "CREATE TABLE IF NOT EXISTS t(x)");
  ASSERT_NE(database, nullptr);
  int defensive = -1;
  // Passing -1 queries the setting without changing it; the current value comes back through
  // defensive.
  ASSERT_EQ(sqlite3_db_config(database->getHandle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive), SQLITE_OK);
  EXPECT_EQ(defensive, 1);
  EXPECT_EQ(database->execAndGet("PRAGMA trusted_schema").getInt(), 0);
  // What defensive mode is there for: the schema cannot be rewritten by hand.
  database->exec("PRAGMA writable_schema=ON");
  EXPECT_THROW(database->exec("UPDATE sqlite_master SET sql='CREATE TABLE t(y)' WHERE name='t'"), SQLite::Exception);
}

// Installs the recording VFS before any table opens. It then checks that each recorded open and
// delete ran as the user, and that the table, its write-ahead log and the install states file were
// all among the opens.
TEST(HeldTables, EveryFileSqliteOpensOrDeletesForATableIsDoneActingAsTheUser) {
  const fs::path roaming = test_support::MakeTempFolder(L"tables-roaming");
  test_support::TestProduct product;
  std::vector<FileSystemWatch::Call> opened, deleted;
  {
    // The watch scope encloses the tables' scope, so their closing deletes are recorded before the
    // real VFS is restored.
    FileSystemWatch watch;
    {
      config_table::ConfigTable table({roaming.wstring(), kSubPath, L"Configs.db"}, TestKey);
      ASSERT_TRUE(table.IsOpen());
      // Acting as the user lasts only for the opening; the Set, Get and save below must act as the
      // user on their own for the checks further down to pass.
      EXPECT_FALSE(ThreadActsAsUser()) << "the scope ends with the opening";
      ASSERT_TRUE(table.Set({"k", "v", false, ""}));
      EXPECT_TRUE(table.Get("k").has_value());
      const auto states = OpenInstallStatesDatabase();
      ASSERT_NE(states, nullptr);
      EXPECT_TRUE(SaveInstallState(states, BuildAppStatus("paused", false, "", "com.app", "", 0, "", "")));
    }
    // Copied while the watch is still registered.
    opened = watch.opened();
    deleted = watch.deleted();
  }
  // Collects which of the three kinds were seen; an open whose name matches none of the endings
  // counts toward no kind.
  std::set<std::string> kinds;
  for (const auto& call : opened) {
    EXPECT_TRUE(call.as_user) << "opened as the installer itself: " << call.name;
    if (EndsWith(call.name, "Configs.db")) kinds.insert("table");
    if (EndsWith(call.name, "Configs.db-wal")) kinds.insert("log");
    if (EndsWith(call.name, "install_states.db")) kinds.insert("states");
  }
  for (const auto& call : deleted) EXPECT_TRUE(call.as_user) << "deleted as the installer itself: " << call.name;
  EXPECT_EQ(kinds, (std::set<std::string>{"log", "states", "table"}));
  // Removing the write-ahead log on close shows up as at least one delete.
  EXPECT_FALSE(deleted.empty()) << "closing removes the write-ahead log";
  EXPECT_FALSE(ThreadActsAsUser());
  std::error_code ignored;
  fs::remove_all(roaming, ignored);
}
