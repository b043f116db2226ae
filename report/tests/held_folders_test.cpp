// The library's files below the user's roaming folder (the INI files, the
// event store, the device profile) are only made and opened where their
// paths were built: a link planted at one of their folders or at the file's
// own name is refused and what it points at stays untouched, and while the
// library uses a folder, no folder of its chain can be moved.
#include <windows.h>

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "report/log/log_record.h"
#include "report/params/ini_paths.h"
#include "report/params/ini_values.h"
#include "report/storage/event_database.h"
#include "report/storage/request_storage.h"
#include "report/tests/own_rights_scope.h"
#include "report/tests/roaming_folder_setting.h"
#include "report/trovel_config.h"
#include "report/utils/device_id_constants.h"
#include "report/utils/device_id_profile.h"
#include "report/utils/held_folder_chain.h"
#include "report/utils/roaming_folder.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace Trovel {
namespace {

namespace fs = std::filesystem;

// Gives each call a key no other call of this run has: the process id keeps test processes apart
// and the atomic counter keeps calls within one process apart. For example, the third call in
// process 1234 gives "HELDKEY1234X3". A fresh key keeps one case's files from meeting another
// case's files.
std::string UniqueKey() {
  static std::atomic<int> counter{0};
  return "HELDKEY" + std::to_string(GetCurrentProcessId()) + "X" + std::to_string(++counter);
}

// Copies the char8_t units of u8string into a plain std::string, because C++20 keeps the two types
// apart while SQLiteCpp and the log lines take UTF-8 in std::string.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The two ways a name is made to reach another file: a link made by MakeFileLink, or a hard link,
// which is a second name of the same file.
enum class Plant { kFileLink, kHardLink };

// Suffix for SCOPED_TRACE, so a failing case names which plant it used.
const char* PlantName(Plant plant) { return plant == Plant::kFileLink ? ", file link" : ", hard link"; }

// An empty file elsewhere, which the store too would take for a database of
// its own, and a link or a second name of it planted at `planted`, as another
// program of the user could.
void PlantVictim(const fs::path& planted, const fs::path& victim, Plant plant) {
  // The victim starts empty, so any write through the planted name shows as a size above 0 in
  // ExpectVictimUntouched.
  std::ofstream(victim, std::ios::binary).close();
  // The folders up to the planted name are made as real folders, so the chain the library walks is
  // its own and only the final name leads elsewhere.
  fs::create_directories(planted.parent_path());
  if (plant == Plant::kFileLink) {
    // An ASSERT here returns only from this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the whole case.
    ASSERT_TRUE(test_support::MakeFileLink(planted, victim));
  } else {
    ASSERT_TRUE(CreateHardLinkW(planted.c_str(), victim.c_str(), nullptr));
  }
}

// Passes only when the file still exists and is still 0 bytes. If the file is missing, the error
// code is set and file_size does not give 0, so both checks fail.
void ExpectVictimUntouched(const fs::path& victim) {
  std::error_code missing;
  EXPECT_EQ(fs::file_size(victim, missing), 0u);
  EXPECT_FALSE(missing) << "the other file is gone";
}

// One of the library's users of the roaming folder: the folder below
// "Morvale" it keeps its file in, the file's name, and how it takes it (what
// it returns keeps the folders held; null when it refused).
struct RoamingUser {
  const char* name;
  const wchar_t* folder;
  // Builds the file's name from the key, so a test can find or plant it at Morvale\folder\name.
  std::function<std::wstring(const std::string& key)> file;
  // The test keeps the folders held by keeping the returned pointer alive; resetting it lets them
  // go.
  std::function<std::shared_ptr<void>(const fs::path& roaming, const std::string& key)> use;
};

// The IniHold is kept alive inside the returned pointer, so the folders HoldIniPathIn held stay
// held for as long as the caller keeps the pointer. An empty path means the chain was refused, and
// null is given.
std::shared_ptr<void> UseIni(const wchar_t* subfolder, const fs::path& roaming, const std::string& key) {
  auto hold = std::make_shared<IniHold>();
  const std::wstring path = HoldIniPathIn(roaming.wstring(), subfolder, std::wstring(key.begin(), key.end()), *hold);
  if (path.empty()) return nullptr;
  NextLogIdIn(path, L"probe.exe");
  wchar_t value[16] = {};
  GetPrivateProfileStringW(L"probe.exe", L"logid", L"", value, 16, path.c_str());
  // A fresh key means a new file, so the first id is 1, as in the "none.ini" case of
  // LogIdCountsFromTheStoredValue.
  EXPECT_STREQ(value, L"1") << "the value is stored in the held file";
  return hold;
}

// `db_path` as a host gives it: empty for the library's own folder, or a
// folder below the roaming folder.
std::shared_ptr<void> UseStoreIn(const char* db_path, const fs::path& roaming, const std::string& key) {
  auto storage = std::make_shared<RequestStorage>();
  TrovelConfig config;
  config.app_key = key;
  config.db_path = db_path;
  config.user_files_scope = OwnRightsScope();
  // InitBelow takes the roaming folder from the caller rather than looking it up, so each case
  // works below its own temporary folder.
  return storage->InitBelow(roaming.wstring(), config) ? storage : nullptr;
}

std::shared_ptr<void> UseStore(const fs::path& roaming, const std::string& key) { return UseStoreIn("", roaming, key); }

// Keeps the held folders and the open profile file together, so both live as long as the returned
// pointer. Only the file's validity decides success.
struct ProfileUse {
  HeldFolders folders;
  FileHandle file;
};

// The key is ignored because the profile's name is the fixed kProfileFileName, the same for every
// key.
std::shared_ptr<void> UseProfile(const fs::path& roaming, const std::string&) {
  auto use = std::make_shared<ProfileUse>();
  std::wstring path;
  DWORD status = 0;
  use->file = ZRMacID::OpenProfileFile(roaming, use->folders, path, status);
  return use->file.valid() ? use : nullptr;
}

std::wstring IniFile(const std::string& key) { return std::wstring(key.begin(), key.end()) + L".ini"; }

// Every test below runs each of these five users. The store and the device profile share the
// "trovel" folder. The host's db_path begins with "Morvale", so its file lands in
// Morvale\Pellora\db, which is what the folder field names. For key "HELDKEY12X1" the store's file
// is tl_HELDKEY12X1_0e.db.
const RoamingUser kUsers[] = {
    {"log-id INI", L"TrovelConfig", IniFile,
     [](const fs::path& roaming, const std::string& key) { return UseIni(L"TrovelConfig", roaming, key); }},
    {"sequence-time INI", L"TvConfig", IniFile,
     [](const fs::path& roaming, const std::string& key) { return UseIni(L"TvConfig", roaming, key); }},
    {"event store", L"trovel", [](const std::string& key) { return fs::u8path("tl_" + key + "_0e.db").wstring(); },
     UseStore},
    {"event store in the host's folder", L"Pellora\\db",
     [](const std::string& key) { return fs::u8path("tl_" + key + "_0e.db").wstring(); },
     [](const fs::path& roaming, const std::string& key) { return UseStoreIn("Morvale\\Pellora\\db", roaming, key); }},
    {"device profile", L"trovel", [](const std::string&) { return std::wstring(ZRMacID::kProfileFileName); },
     UseProfile},
};

// While the pointer lives, the file, its folder and Morvale cannot be renamed; once it is reset,
// Morvale can be renamed again. Each user gets a fresh roaming folder, so no hold carries over to
// the next user.
TEST(HeldFolders, EachUserWorksInItsFolderWhichCannotMoveWhileUsed) {
  for (const RoamingUser& user : kUsers) {
    SCOPED_TRACE(user.name);
    const fs::path roaming = test_support::MakeTempFolder(L"trovel-roaming");
    const std::string key = UniqueKey();
    std::shared_ptr<void> in_use = user.use(roaming, key);
    ASSERT_TRUE(in_use);
    const fs::path folder = roaming / L"Morvale" / user.folder;
    EXPECT_TRUE(fs::is_regular_file(folder / user.file(key)));
    EXPECT_FALSE(test_support::CanRename(folder / user.file(key))) << "the file cannot be swapped while used";
    EXPECT_FALSE(test_support::CanRename(folder));
    EXPECT_FALSE(test_support::CanRename(roaming / L"Morvale"));
    in_use.reset();
    EXPECT_TRUE(test_support::CanRename(roaming / L"Morvale")) << "let go, the folders are the user's again";
    std::error_code ignored;
    fs::remove_all(roaming, ignored);
  }
}

// The link replaces either Morvale itself or the user's own folder below it; for the host's store,
// that is "db" with a real "Pellora" above it. After the refused use, the target's listing must
// match the listing taken before.
TEST(HeldFolders, AFolderLinkAnywhereInTheChainIsRefusedAndItsTargetUntouched) {
  for (const RoamingUser& user : kUsers) {
    for (const bool at_maker_folder : {true, false}) {
      SCOPED_TRACE(std::string(user.name) + (at_maker_folder ? ", link at Morvale" : ", link below Morvale"));
      const fs::path roaming = test_support::MakeTempFolder(L"trovel-roaming");
      const fs::path target = test_support::MakeLinkTarget();
      const fs::path link = at_maker_folder ? roaming / L"Morvale" : roaming / L"Morvale" / user.folder;
      // Only the last name of `link` is a link; the folders above it are real.
      fs::create_directories(link.parent_path());
      ASSERT_TRUE(test_support::MakeFolderLink(link, target));
      const std::set<std::string> before = test_support::FolderContents(target);

      // No file is planted here, so a fresh key is enough.
      EXPECT_FALSE(user.use(roaming, UniqueKey()));
      EXPECT_EQ(test_support::FolderContents(target), before);
      EXPECT_TRUE(test_support::LinkTargetIntact(target));
      std::error_code ignored;
      // The link is removed on its own before the folders, so the remove_all calls that follow
      // meet no link.
      fs::remove(link, ignored);
      fs::remove_all(roaming, ignored);
      fs::remove_all(target, ignored);
    }
  }
}

// The plant sits at the exact name the user would open. For either kind of plant the use must be
// refused and the victim must stay empty.
TEST(HeldFolders, ALinkOrASecondNameAtTheFileIsRefusedAndTheOtherFileUntouched) {
  for (const RoamingUser& user : kUsers) {
    for (const Plant plant : {Plant::kFileLink, Plant::kHardLink}) {
      SCOPED_TRACE(std::string(user.name) + PlantName(plant));
      const fs::path roaming = test_support::MakeTempFolder(L"trovel-roaming");
      const fs::path elsewhere = test_support::MakeTempFolder(L"trovel-victim");
      const fs::path victim = elsewhere / L"victim.dat";
      const std::string key = UniqueKey();
      ASSERT_NO_FATAL_FAILURE(PlantVictim(roaming / L"Morvale" / user.folder / user.file(key), victim, plant));

      EXPECT_FALSE(user.use(roaming, key));
      ExpectVictimUntouched(victim);
      std::error_code ignored;
      fs::remove_all(roaming, ignored);
      fs::remove_all(elsewhere, ignored);
    }
  }
}

TEST(HeldFolders, ALinkOrASecondNameAtAFileBesideTheStoreIsRefusedAndTheOtherFileUntouched) {
  // The journal serves a store being made; the write-ahead log and its
  // shared memory one made earlier (the store runs in that mode).
  const struct {
    const char* suffix;
    Plant plant;
    bool earlier_store;
  } cases[] = {
      {"-journal", Plant::kFileLink, false}, {"-wal", Plant::kFileLink, true}, {"-wal", Plant::kHardLink, true},
      {"-shm", Plant::kFileLink, true},      {"-shm", Plant::kHardLink, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + PlantName(c.plant));
    const fs::path roaming = test_support::MakeTempFolder(L"trovel-roaming");
    const fs::path elsewhere = test_support::MakeTempFolder(L"trovel-victim");
    const fs::path victim = elsewhere / L"victim.dat";
    const std::string key = UniqueKey();
    // For -wal and -shm, a store is made first, so the second open finds an existing database. For
    // -journal there is no store yet, so the open has to make one.
    if (c.earlier_store) {
      // The returned pointer is a temporary, so this first store is let go at the end of the
      // statement and its database file is left closed.
      ASSERT_TRUE(UseStore(roaming, key));
    }
    const fs::path planted = roaming / L"Morvale" / L"trovel" / fs::u8path("tl_" + key + "_0e.db" + c.suffix);
    ASSERT_NO_FATAL_FAILURE(PlantVictim(planted, victim, c.plant));

    std::shared_ptr<void> store = UseStore(roaming, key);
    EXPECT_FALSE(store);
    // Reached only when the EXPECT_FALSE above failed. The write turns a store that accepted the
    // side file into a visible size change of the victim.
    if (store) {
      // What a store that took the file would write there next.
      int64_t row_id = 0;
      // The cast from void is sound because UseStore only ever hands back a RequestStorage.
      static_cast<RequestStorage*>(store.get())->RecordRequest(*MakeTrovelRequest("launch", {}), 0, row_id);
      store.reset();
    }
    ExpectVictimUntouched(victim);
    std::error_code ignored;
    fs::remove_all(roaming, ignored);
    fs::remove_all(elsewhere, ignored);
  }
}

// Lines of the library's log while it lives.
class LogLines {
 public:
  // Logging is switched on so that lines are produced at all. The tap keeps only the text, under
  // the same mutex that Has reads under.
  LogLines() {
    SetLogSwitch(true);
    SetLogTapForTesting([this](int, const std::string&, const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back(text);
    });
  }
  // The tap's lambda captures this, so it must be cleared before the object dies; otherwise later
  // log lines would be written into a destroyed object.
  ~LogLines() { SetLogTapForTesting({}); }

  // True when any kept line starts with `start` and contains `part`. An empty `part` matches every
  // line with that start.
  bool Has(const std::string& start, const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.starts_with(start) && line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The roaming path is built but never made. Each user must fail, leave `parent` empty, and log a
// "roaming folder missing, " line naming the path. `log` is made once, before the loop, so it
// gathers the lines of all users.
TEST(HeldFolders, AMissingRoamingFolderIsNotMadeAndTheWorkIsSkippedWithALogLine) {
  LogLines log;
  for (const RoamingUser& user : kUsers) {
    SCOPED_TRACE(user.name);
    const fs::path parent = test_support::MakeTempFolder(L"trovel-noroaming");
    const fs::path roaming = parent / L"Roaming";
    EXPECT_FALSE(user.use(roaming, UniqueKey()));
    EXPECT_TRUE(fs::is_empty(parent)) << "neither the roaming folder nor anything below it is made";
    EXPECT_TRUE(log.Has("roaming folder missing, ", Utf8(roaming)));
    std::error_code ignored;
    fs::remove_all(parent, ignored);
  }
}

// With the setting naming an existing folder, RoamingFolder must give that folder; SamePlace
// compares places, not text. With the setting naming a missing folder, each library lookup must
// refuse, log its own "skipped" line, and still leave the folder unmade.
TEST(RoamingFolder, IsOnlyLookedUpWhereTheUsersSettingsNameItAndNeverMade) {
  const fs::path parent = test_support::MakeTempFolder(L"trovel-shellfolders");
  const fs::path present = parent / L"Roaming";
  fs::create_directories(present);
  {
    const RoamingFolderSetting setting(present.wstring());
    ASSERT_TRUE(setting.named());
    EXPECT_TRUE(SamePlace(RoamingFolder(), present.wstring())) << fs::path(RoamingFolder());
  }
  const fs::path missing = parent / L"NoRoaming";
  LogLines log;
  {
    const RoamingFolderSetting setting(missing.wstring());
    ASSERT_TRUE(setting.named());
    const std::wstring folder = RoamingFolder();
    // Either answer is accepted for the missing folder; what matters is the lookups below.
    EXPECT_TRUE(folder.empty() || SamePlace(folder, missing.wstring())) << fs::path(folder);
    // The library's own lookups of it.
    DWORD status = 0;
    std::wstring path;
    HeldFolders folders;
    // An empty roaming argument makes the profile look the folder up itself, which fails with
    // kProfileFolderFailed.
    EXPECT_FALSE(ZRMacID::OpenProfileFile({}, folders, path, status).valid());
    EXPECT_EQ(status, ZRMacID::kProfileFolderFailed);
    IniHold hold;
    EXPECT_EQ(HoldIniPathIn(RoamingFolder(), L"TrovelConfig", L"SHELLKEY", hold), L"");
    // An empty db_path stands for the library's own folder, so this is the store's own lookup of
    // the roaming folder.
    EXPECT_TRUE(RequestStorage::GetDBFolder("").empty());
  }
  // Checked after the setting's scope has ended, so none of the lookups made the folder.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(log.Has("roaming folder missing, device profile skipped", ""));
  EXPECT_TRUE(log.Has("roaming folder missing, ini file skipped", ""));
  EXPECT_TRUE(log.Has("roaming folder missing, event store skipped", ""));
  std::error_code ignored;
  fs::remove_all(parent, ignored);
}

TEST(HeldFolders, ChainRules) {
  const fs::path user = test_support::MakeTempFolder(L"trovel-chain");
  HeldFolders held;
  // HoldFolderChain returns 0 on success and a Win32 error code otherwise. The names are made or
  // opened one by one below the base folder.
  ASSERT_EQ(HoldFolderChain(user.wstring(), {L"Morvale", L"trovel"}, held), 0u);
  EXPECT_TRUE(held.held());
  EXPECT_TRUE(held.path().starts_with(L"\\\\?\\")) << "the checked name, not a path to look up again";
  EXPECT_TRUE(SamePlace(DriveLetterForm(held.path()), (user / L"Morvale" / L"trovel").wstring()));
  EXPECT_TRUE(SamePlace(L"\\\\?\\C:\\Users\\MORVALE", L"\\\\?\\c:\\users\\morvale"));
  EXPECT_FALSE(SamePlace(L"\\\\?\\C:\\Users\\Morvale", L"\\\\?\\C:\\Users\\Morvale2"));

  std::ofstream(user / L"file") << "x";
  // A name that is a file gives ERROR_DIRECTORY. `held` is empty afterwards, even though it held a
  // chain before, so a failed call does not keep the earlier hold.
  EXPECT_EQ(HoldFolderChain(user.wstring(), {L"file"}, held), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(held.held());
  // Each name must be one plain folder name. An empty name, a dot name, a name with either
  // separator and a drive-like name are all refused with ERROR_BAD_PATHNAME.
  for (const wchar_t* name : {L"", L".", L"..", L"a\\b", L"a/b", L"c:"}) {
    EXPECT_EQ(HoldFolderChain(user.wstring(), {name}, held), static_cast<DWORD>(ERROR_BAD_PATHNAME)) << name;
  }
  // None of these names made anything beside the base folder.
  EXPECT_FALSE(fs::exists(user.parent_path() / L"b"));
  EXPECT_EQ(FolderNamesOf(L"Morvale\\Pellora\\db"), (std::vector<std::wstring>{L"Morvale", L"Pellora", L"db"}));
  // Whatever pieces FolderNamesOf gives for these sub-paths (climbing names, empty pieces, forward
  // slashes, a drive), HoldFolderChain refuses the whole chain.
  for (const wchar_t* sub_path : {L"..\\x", L"a\\..\\..\\x", L"a\\\\b", L"\\a", L"a\\", L"a/../../x", L"C:\\x"}) {
    EXPECT_EQ(HoldFolderChain(user.wstring(), FolderNamesOf(sub_path), held), static_cast<DWORD>(ERROR_BAD_PATHNAME))
        << fs::path(sub_path);
  }
  EXPECT_EQ(DriveLetterForm(L"\\\\?\\C:\\x\\y"), L"C:\\x\\y");
  EXPECT_EQ(DriveLetterForm(L"\\\\?\\UNC\\server\\share"), L"\\\\?\\UNC\\server\\share");
  std::error_code ignored;
  fs::remove_all(user, ignored);
}

// The planted trigger sets priority to POWER(2, 10), which is 1024. A row with priority 1024 would
// therefore show that the trigger ran.
TEST(EventDatabase, RunsDefensiveAndTrustsNothingOfItsSchema) {
  const fs::path folder = test_support::MakeTempFolder(L"trovel-schema");
  const std::string key = UniqueKey();
  const fs::path file = folder / fs::u8path("tl_" + key + "_0e.db");
  {
    // A store whose schema calls the connection's own function.
    SQLite::Database planted(Utf8(file), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    planted.exec(
        "CREATE TABLE trovel_events(id INTEGER PRIMARY KEY AUTOINCREMENT,event_code TEXT,priority INTEGER,"
        "report_count INTEGER,event_time BIGINT,event_content BLOB,last_upload_failed_time INTEGER,running "
        "INTEGER);"
        "CREATE TRIGGER raise AFTER INSERT ON trovel_events BEGIN "
        "UPDATE trovel_events SET priority = POWER(2, 10) WHERE id = new.id; END;");
  }
  {
    HeldFolders held;
    // An empty list of names holds the base folder itself.
    ASSERT_EQ(HoldFolderChain(folder.wstring(), {}, held), 0u);
    FileHandle hold;
    const auto database = OpenEventDatabase(held, file.filename().wstring(), hold);
    ASSERT_TRUE(database);
    EXPECT_TRUE(hold.valid());
    int defensive = -1;
    // Passing -1 reads the DEFENSIVE setting without changing it, so `defensive` reports what
    // OpenEventDatabase turned on.
    ASSERT_EQ(sqlite3_db_config(database->getHandle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive), SQLITE_OK);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(database->execAndGet("PRAGMA trusted_schema").getInt(), 0);
  }

  RequestStorage storage;
  TrovelConfig config;
  config.app_key = key;
  config.user_files_scope = OwnRightsScope();
  // Init takes `folder` as the store's folder, so it opens the planted file by its key-derived
  // name.
  ASSERT_TRUE(storage.Init(Utf8(folder), config));
  int64_t row_id = -1;
  EXPECT_FALSE(storage.RecordRequest(*MakeTrovelRequest("launch", {{"a", "1"}}), 0, row_id))
      << "the stored trigger must not run the store's function";
  // Replacing the storage lets go of its connection before the check opens the file directly.
  storage = RequestStorage();
  {
    SQLite::Database check(Utf8(file), SQLite::OPEN_READWRITE);
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM trovel_events WHERE priority = 1024").getInt(), 0);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace Trovel
