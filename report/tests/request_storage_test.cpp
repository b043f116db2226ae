// The event store on a real SQLite file: its file and table, the life of a
// row, the back-off and order of loads, loads that leave out rows already
// tried, the per-key mutex that decides who releases stale marks, and rows
// whose content cannot be read.
#include <windows.h>

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "report/storage/request_storage.h"
#include "report/tests/own_rights_scope.h"
#include "report/trovel_config.h"
#include "tests/support/process_runner.h"

namespace Trovel {
namespace {

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

struct Row {
  int64_t report_count = 0;
  int64_t seconds_since_failure = 0;
  int priority = 0;
  int running = 0;
  std::string content = R"({"k":"v"})";
};

class RequestStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::MakeTempFolder(L"trovel-store");
    static std::atomic<int> counter{0};
    config_.app_key = "STORETEST" + std::to_string(GetCurrentProcessId()) + "X" + std::to_string(++counter);
    config_.user_files_scope = OwnRightsScope();
  }
  void TearDown() override {
    storage_ = RequestStorage();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string DbPath() const { return RequestStorage::GetDBFilePath(Utf8(folder_), config_); }

  // A connection of the test's own, with the table made as the store makes it.
  SQLite::Database Open() const {
    SQLite::Database database(DbPath(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 2000);
    database.exec(
        "CREATE TABLE IF NOT EXISTS trovel_events(id INTEGER PRIMARY KEY AUTOINCREMENT,event_code TEXT,priority "
        "INTEGER,report_count INTEGER,event_time BIGINT,event_content BLOB,last_upload_failed_time INTEGER,running "
        "INTEGER)");
    return database;
  }

  int64_t Insert(SQLite::Database& database, const Row& row) const {
    SQLite::Statement insert(database,
                             "INSERT INTO trovel_events (event_code, priority, report_count, event_time, event_content, "
                             "last_upload_failed_time, running) VALUES ('stored', ?, ?, 1700000000000, ?, ?, ?)");
    insert.bind(1, row.priority);
    insert.bind(2, row.report_count);
    insert.bind(3, row.content.data(), static_cast<int>(row.content.size()));
    insert.bind(4, row.report_count ? static_cast<int64_t>(std::time(nullptr)) - row.seconds_since_failure : 0);
    insert.bind(5, row.running);
    insert.exec();
    return database.getLastInsertRowid();
  }

  static int64_t Scalar(SQLite::Database& database, const std::string& query) {
    SQLite::Statement statement(database, query);
    return statement.executeStep() ? statement.getColumn(0).getInt64() : -1;
  }

  std::vector<int64_t> LoadIds() {
    std::vector<int64_t> ids;
    for (const auto& request : storage_.LoadPendingRequests()) ids.push_back(request->row_id);
    return ids;
  }

  std::filesystem::path folder_;
  TrovelConfig config_;
  RequestStorage storage_;
};

TEST_F(RequestStorageTest, DatabaseFileTableAndJournal) {
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  EXPECT_TRUE(std::filesystem::exists(folder_ / ("tl_" + config_.app_key + "_0e.db")));
  SQLite::Database database = Open();
  SQLite::Statement mode(database, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.executeStep());
  EXPECT_EQ(mode.getColumn(0).getString(), "wal");
  EXPECT_EQ(Scalar(database, "SELECT COUNT(*) FROM trovel_events"), 0);

  EXPECT_EQ(RequestStorage::GetDBFilePath("C:\\data\\", config_), "C:\\data\\tl_" + config_.app_key + "_0e.db");
  EXPECT_EQ(RequestStorage::GetDBFilePath("C:\\data", config_), "C:\\data\\tl_" + config_.app_key + "_0e.db");
  const std::string default_folder = RequestStorage::GetDBFolder("");
  EXPECT_TRUE(default_folder.ends_with("\\Morvale\\trovel")) << default_folder;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(default_folder)));
}

TEST_F(RequestStorageTest, UnopenableDatabaseFailsInit) {
  EXPECT_FALSE(storage_.Init(Utf8(folder_ / L"missing" / L"deeper"), config_));
}

TEST_F(RequestStorageTest, LifeOfARow) {
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  const auto request = MakeTrovelRequest("launch", {{"b", "\xC3\xA9"}, {"a", "1"}});
  request->priority = kPriorityHigh;
  request->event_time = 1700000000123;
  int64_t row_id = -1;
  ASSERT_TRUE(storage_.RecordRequest(*request, 1, row_id));
  EXPECT_GT(row_id, 0);
  request->row_id = row_id;

  SQLite::Database database = Open();
  const std::string where = " FROM trovel_events WHERE id=" + std::to_string(row_id);
  {
    SQLite::Statement row(database, "SELECT event_code, priority, report_count, event_time, event_content, "
                                    "last_upload_failed_time, running, typeof(event_content)" + where);
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "launch");
    EXPECT_EQ(row.getColumn(1).getInt(), 1);
    EXPECT_EQ(row.getColumn(2).getInt(), 0);
    EXPECT_EQ(row.getColumn(3).getInt64(), 1700000000123);
    EXPECT_EQ(row.getColumn(4).getString(), "{\"a\":\"1\",\"b\":\"\xC3\xA9\"}");
    EXPECT_EQ(row.getColumn(5).getInt(), 0);
    EXPECT_EQ(row.getColumn(6).getInt(), 1);
    EXPECT_EQ(row.getColumn(7).getString(), "blob");
  }

  request->attempts = 2;
  request->params["report_count"] = "2";
  ASSERT_TRUE(storage_.UpdateRequest(*request));
  EXPECT_EQ(Scalar(database, "SELECT report_count" + where), 2);
  EXPECT_EQ(Scalar(database, "SELECT running" + where), 1);
  EXPECT_LE(std::time(nullptr) - Scalar(database, "SELECT last_upload_failed_time" + where), 5);

  request->attempts = 3;
  ASSERT_TRUE(storage_.UpdateFailedRequest(*request));
  EXPECT_EQ(Scalar(database, "SELECT report_count" + where), 3);
  EXPECT_EQ(Scalar(database, "SELECT running" + where), 0);
  {
    SQLite::Statement content(database, "SELECT event_content" + where);
    ASSERT_TRUE(content.executeStep());
    EXPECT_NE(content.getColumn(0).getString().find("\"report_count\":\"2\""), std::string::npos);
  }

  EXPECT_TRUE(storage_.DeleteRequest(row_id));
  EXPECT_FALSE(storage_.DeleteRequest(row_id));
  EXPECT_EQ(Scalar(database, "SELECT COUNT(*) FROM trovel_events"), 0);
}

TEST_F(RequestStorageTest, WriteWaitsForAnotherConnectionsLock) {
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  SQLite::Database other = Open();
  other.exec("BEGIN IMMEDIATE");
  // The other writer (another process of the product) finishes shortly.
  std::thread finisher([&] {
    Sleep(300);
    other.exec("COMMIT");
  });
  const auto request = MakeTrovelRequest("launch", {});
  int64_t row_id = 0;
  EXPECT_TRUE(storage_.RecordRequest(*request, 1, row_id));
  finisher.join();
  EXPECT_GT(row_id, 0);
}

TEST_F(RequestStorageTest, BackoffDecidesWhichFailedRowsLoad) {
  EXPECT_EQ(BuildBackoffCondition(1700000000),
            " ( 1700000000 - last_upload_failed_time )  >  POWER(  ( report_count - 3 + 1 ) ,  2  ) ");
  const struct {
    Row row;
    bool loadable;
  } cases[] = {
      {{0, 0}, true},           // never failed
      {{3, 0}, true},           // fewer than 10 failures: at every load
      {{9, 0}, true},
      {{10, 55}, false},        // 10 failures: after 64 s
      {{10, 75}, true},
      {{12, 90}, false},        // 12: after 100 s
      {{12, 110}, true},
      {{20, 310}, false},       // 20: after 324 s
      {{20, 340}, true},
      {{3, 0, 0, 1}, false},    // held by a running process
  };
  std::vector<int64_t> expected;
  {
    SQLite::Database database = Open();
    for (const auto& c : cases) {
      const int64_t id = Insert(database, c.row);
      if (c.loadable) expected.push_back(id);
    }
  }
  // The test holds the key's mutex, so the store keeps the running mark.
  const std::wstring mutex_name = L"TTrovelClient_" + std::wstring(config_.app_key.begin(), config_.app_key.end());
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  ASSERT_TRUE(mutex);
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  EXPECT_EQ(LoadIds(), expected);
  CloseHandle(mutex);
}

TEST_F(RequestStorageTest, LoadsByPriorityThenAgeTenAtATime) {
  std::vector<int64_t> ids;
  {
    SQLite::Database database = Open();
    for (int i = 0; i < 12; ++i) ids.push_back(Insert(database, {0, 0, (i == 4 || i == 8) ? 1 : 0}));
  }
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  const std::vector<int64_t> first = {ids[4], ids[8], ids[0], ids[1], ids[2], ids[3], ids[5], ids[6], ids[7], ids[9]};
  const auto loaded = storage_.LoadPendingRequests();
  ASSERT_EQ(loaded.size(), 10u);
  for (size_t i = 0; i < loaded.size(); ++i) EXPECT_EQ(loaded[i]->row_id, first[i]) << i;
  EXPECT_EQ(loaded[0]->priority, 1);
  EXPECT_EQ(loaded[0]->event_code, "stored");
  EXPECT_EQ(loaded[0]->event_time, 1700000000000);
  EXPECT_EQ(loaded[0]->params.at("k"), "v");
  EXPECT_FALSE(loaded[0]->packed_data.empty());

  SQLite::Database database = Open();
  EXPECT_EQ(Scalar(database, "SELECT COUNT(*) FROM trovel_events WHERE running=1"), 10);
  EXPECT_EQ(LoadIds(), (std::vector<int64_t>{ids[10], ids[11]}));
  EXPECT_TRUE(LoadIds().empty());
}

TEST_F(RequestStorageTest, LoadsCanLeaveOutRowsAlreadyTried) {
  std::vector<int64_t> ids;
  {
    SQLite::Database database = Open();
    for (int i = 0; i < 4; ++i) ids.push_back(Insert(database, {3, 600}));
  }
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  const auto ids_of = [](const std::vector<std::shared_ptr<TrovelRequest>>& requests) {
    std::vector<int64_t> loaded;
    for (const auto& request : requests) loaded.push_back(request->row_id);
    return loaded;
  };
  EXPECT_EQ(ids_of(storage_.LoadRequestsOtherThan({ids[0], ids[2]})), (std::vector<int64_t>{ids[1], ids[3]}));
  // The rows left out are still there for the regular load.
  EXPECT_EQ(LoadIds(), (std::vector<int64_t>{ids[0], ids[2]}));
  EXPECT_TRUE(ids_of(storage_.LoadRequestsOtherThan({})).empty());
}

TEST_F(RequestStorageTest, LoadedRequestCarriesItsAttempts) {
  {
    SQLite::Database database = Open();
    Insert(database, {4, 0});
  }
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  const auto loaded = storage_.LoadPendingRequests();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->attempts, 4u);
}

TEST_F(RequestStorageTest, FirstHolderOfTheKeyReleasesStaleMarks) {
  {
    SQLite::Database database = Open();
    Insert(database, {0, 0, 0, 1});
    Insert(database, {3, 0, 0, 1});
  }
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  SQLite::Database database = Open();
  EXPECT_EQ(Scalar(database, "SELECT COUNT(*) FROM trovel_events WHERE running=1"), 0);
  EXPECT_EQ(LoadIds().size(), 2u);
}

TEST_F(RequestStorageTest, SecondHolderOfTheKeyKeepsTheMarks) {
  {
    SQLite::Database database = Open();
    Insert(database, {0, 0, 0, 1});
    Insert(database, {0, 0, 0, 0});
  }
  // Another process of the key holds its mutex.
  const std::wstring mutex_name = L"TTrovelClient_" + std::wstring(config_.app_key.begin(), config_.app_key.end());
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  ASSERT_TRUE(mutex);
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  SQLite::Database database = Open();
  EXPECT_EQ(Scalar(database, "SELECT COUNT(*) FROM trovel_events WHERE running=1"), 1);
  EXPECT_EQ(LoadIds().size(), 1u);
  CloseHandle(mutex);
}

TEST_F(RequestStorageTest, UnreadableRowsAreDroppedWithoutHoldingBackOrRepeatingOthers) {
  std::vector<int64_t> good;
  {
    SQLite::Database database = Open();
    good.push_back(Insert(database, {}));
    Insert(database, {0, 0, 0, 0, "not json"});
    good.push_back(Insert(database, {}));
    Insert(database, {0, 0, 0, 0, R"({"k":1})"});   // a value that is no text
    Insert(database, {0, 0, 0, 0, R"(["k","v"])"});  // no object
    good.push_back(Insert(database, {}));
  }
  ASSERT_TRUE(storage_.Init(Utf8(folder_), config_));
  EXPECT_EQ(LoadIds(), good);
  SQLite::Database database = Open();
  EXPECT_EQ(Scalar(database, "SELECT COUNT(*) FROM trovel_events"), 3);
  EXPECT_EQ(Scalar(database, "SELECT COUNT(*) FROM trovel_events WHERE running=1"), 3);
  // Nothing comes back a second time.
  EXPECT_TRUE(LoadIds().empty());
}

}  // namespace
}  // namespace Trovel
