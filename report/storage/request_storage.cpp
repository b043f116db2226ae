/*
 * Keeps upload events in one SQLite table per key. Init or InitBelow holds the folder chain, opens
 * the file through OpenEventDatabase, registers POWER, creates the table and, in the key's first
 * process, clears every running mark. Each public method that touches the file enters the host's
 * user-files scope first. The loaders pick due rows, mark them running and hand them out, so a
 * handed-out row is not loaded again until an update releases it or it is deleted.
 */
#include "report/storage/request_storage.h"

#include <windows.h>

#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <exception>
#include <optional>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "report/log/log_record.h"
#include "report/storage/event_database.h"
#include "report/storage/params_json.h"
#include "report/utils/roaming_folder.h"
#include "report/utils/text_conversion.h"
#include "report/utils/user_files_scope.h"

namespace Trovel {
namespace {

// SELECT * yields the columns in this order, so the Column indices below depend on it;
// AUTOINCREMENT keeps the ids of deleted rows from being reused.
constexpr char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS trovel_events(id INTEGER PRIMARY KEY AUTOINCREMENT,event_code TEXT,priority "
    "INTEGER,report_count INTEGER,event_time BIGINT,event_content BLOB,last_upload_failed_time INTEGER,running "
    "INTEGER)";
// Runs once after registration, so a connection on which POWER cannot be called fails Open instead
// of failing the loads that use it.
constexpr char kCheckPower[] = "SELECT POWER(2, 2)";
constexpr char kJournalPragmas[] = "PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;";
constexpr char kReleaseAll[] = "UPDATE trovel_events SET running = 0";
constexpr char kInsert[] =
    "INSERT INTO trovel_events (event_code, priority, report_count, event_time, event_content, "
    "last_upload_failed_time, running) VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr char kUpdate[] =
    "UPDATE trovel_events SET event_content = ?, report_count = ?, last_upload_failed_time = ? WHERE id=?";
constexpr char kUpdateAndRelease[] =
    "UPDATE trovel_events SET event_content = ?, report_count = ?, last_upload_failed_time = ?, running = ? "
    "WHERE id=?";
constexpr char kDelete[] = "DELETE FROM trovel_events WHERE id=?";
constexpr char kMarkRunning[] = "UPDATE trovel_events SET running=1 WHERE id=?";
constexpr char kFileSuffix[] = "0e";
constexpr wchar_t kMakerFolder[] = L"Morvale";
constexpr wchar_t kStoreFolder[] = L"trovel";

// Positions in the SELECT * order that the CREATE TABLE above sets; the last two columns are not
// read back.
enum Column {
  kIdColumn = 0,
  kEventCodeColumn = 1,
  kPriorityColumn = 2,
  kReportCountColumn = 3,
  kEventTimeColumn = 4,
  kContentColumn = 5,
};

// POWER(x, y) on the connection: the store's back-off needs it, and SQLite
// builds do not all carry the math functions.
void PowerFunction(sqlite3_context* context, int count, sqlite3_value** values) {
  if (count != 2) {
    sqlite3_result_null(context);
    return;
  }
  // Both arguments are read as doubles, so POWER(8, 2) gives 64.0, which is then compared as a
  // number against the integer time difference.
  sqlite3_result_double(context, std::pow(sqlite3_value_double(values[0]), sqlite3_value_double(values[1])));
}

uint32_t NowSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

// An absolute folder is one the host chose and answers for; any other names
// a folder below the user's roaming folder.
bool IsHostFolder(const std::string& db_path) {
  // An empty path counts as relative, so it selects the default Morvale\trovel folder below the
  // roaming folder.
  return !db_path.empty() && std::filesystem::path(Utf8ToWide(db_path)).is_absolute();
}

// Holds the folder `sub_path` names below the roaming folder (Morvale\trovel
// when empty), every folder from the roaming folder down; a missing roaming
// folder is not made.
DWORD HoldBelow(const std::wstring& roaming_folder, const std::string& sub_path, HeldFolders& folders) {
  const std::vector<std::wstring> names =
      sub_path.empty() ? std::vector<std::wstring>{kMakerFolder, kStoreFolder} : FolderNamesOf(Utf8ToWide(sub_path));
  return HoldBelowRoamingFolder(roaming_folder, names, folders, "event store");
}

std::wstring DbFileName(const TrovelConfig& config) {
  return Utf8ToWide("tl_" + config.app_key + "_" + kFileSuffix + ".db");
}

}  // namespace

// With now_seconds 1000 this yields ( 1000 - last_upload_failed_time ) > POWER( ( report_count - 3
// + 1 ), 2 ); a row that has failed 12 times waits more than (12 - 2)² = 100 seconds.
std::string BuildBackoffCondition(int64_t now_seconds) {
  return std::string(" ( ") + std::to_string(now_seconds) + " - " + "last_upload_failed_time" + " ) " + " > " +
         " POWER( " + " ( " + "report_count" + " - " + "3" + " + 1 )" + " , " + " 2 " + " ) ";
}

std::string RequestStorage::GetDBFolder(const std::string& db_path) {
  if (IsHostFolder(db_path)) return db_path;
  const UserFilesAccess access = EnterUserFilesScope();
  if (!access) return {};
  HeldFolders folders;
  // The folders are held only for this call and are released on return; only the name is kept.
  if (HoldBelow(RoamingFolder(), db_path, folders) != ERROR_SUCCESS) return {};
  return WideToUtf8(DriveLetterForm(folders.path()));
}

std::string RequestStorage::GetDBFilePath(const std::string& db_path, const TrovelConfig& config) {
  std::string path = GetDBFolder(db_path);
  // An empty folder leaves only the file name, e.g. tl_abc_0e.db; the folder C:\data gives
  // C:\data\tl_abc_0e.db.
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + WideToUtf8(DbFileName(config));
}

RequestStorage::~RequestStorage() {
  const std::shared_ptr<void> scope = EnterScope();
  database_.reset();
}

bool RequestStorage::Init(const std::string& db_path, const TrovelConfig& config) {
  // The scope is kept for all later calls. Without it Init fails and database_ stays null, so each
  // later method returns false or an empty list.
  scope_ = config.user_files_scope;
  if (!HasScope()) return false;
  const std::shared_ptr<void> scope = EnterScope();
  // The folder the host chose, held so the file is named from where it lies.
  if (IsHostFolder(db_path)) return Open(HoldFolderChain(Utf8ToWide(db_path), {}, folders_), config);
  return Open(HoldBelow(RoamingFolder(), db_path, folders_), config);
}

bool RequestStorage::InitBelow(const std::wstring& roaming_folder, const TrovelConfig& config) {
  scope_ = config.user_files_scope;
  if (!HasScope()) return false;
  const std::shared_ptr<void> scope = EnterScope();
  // An absolute db_path is not used here: the empty sub-path makes HoldBelow use Morvale\trovel.
  return Open(HoldBelow(roaming_folder, IsHostFolder(config.db_path) ? std::string() : config.db_path, folders_),
              config);
}

bool RequestStorage::HasScope() const {
  // Without the host's scope the store would be made with the process's own
  // rights where the user decides: the events are sent without being kept.
  if (!scope_) TROVEL_LOG(kLogError) << "event store skipped, no user-files scope";
  return static_cast<bool>(scope_);
}

bool RequestStorage::Open(DWORD hold_error, const TrovelConfig& config) {
  // hold_error is the result of holding the folders, so both ways of holding share the rest of the
  // opening.
  if (hold_error != ERROR_SUCCESS) {
    TROVEL_LOG(kLogError) << "db folder refused, error: " << hold_error;
    return false;
  }
  // On any refusal OpenEventDatabase returns null and resets file_, so a failed open holds no
  // file.
  database_ = OpenEventDatabase(folders_, DbFileName(config), file_);
  if (!database_) return false;
  if (!CreateTableIfNotExist()) return false;
  return UpdateRequestState(config.app_key);
}

bool RequestStorage::CreateTableIfNotExist() {
  try {
    database_->createFunction("POWER", 2, true, nullptr, PowerFunction);
    database_->exec(kCreateTable);
    database_->exec(kCheckPower);
    database_->exec(kJournalPragmas);
    return true;
  } catch (const std::exception& error) {
    TROVEL_LOG(kLogError) << "db query error:" << error.what();
    return false;
  }
}

bool RequestStorage::UpdateRequestState(const std::string& app_key) {
  // Held until the process ends: while it is held, the rows this process
  // marked are its own.
  const std::wstring name = Utf8ToWide(std::string(kEventsMutexPrefix) + app_key);
  // Initial ownership is requested; when the mutex already existed, GetLastError reports
  // ERROR_ALREADY_EXISTS and this process does not own it.
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  // Another process of the key runs (or the name is taken): its marks stand.
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  try {
    database_->exec(kReleaseAll);
    TROVEL_LOG(kLogError) << "update db state........";
  } catch (const std::exception& error) {
    TROVEL_LOG(kLogError) << "db query error:" << error.what();
    return false;
  }
  return true;
}

// running is stored as given: with 1 the row is not loaded while it stays marked, and with 0 it is
// loadable at once.
bool RequestStorage::RecordRequest(const TrovelRequest& request, int running, int64_t& row_id) {
  const std::shared_ptr<void> scope = EnterScope();
  if (!database_) return false;
  try {
    SQLite::Statement insert(*database_, kInsert);
    const std::string content = ParamsToJson(request.params);
    insert.bind(1, request.event_code);
    insert.bind(2, request.priority);
    insert.bind(3, request.attempts);
    insert.bind(4, request.event_time);
    insert.bind(5, content.data(), static_cast<int>(content.size()));
    // Because the failure time is zero, a new row that already has 10 attempts passes the back-off
    // at once, since now minus 0 far exceeds (10 - 2)² = 64.
    insert.bind(6, 0);
    insert.bind(7, running);
    insert.exec();
    row_id = database_->getLastInsertRowid();
    return true;
  } catch (const std::exception& error) {
    TROVEL_LOG(kLogError) << "db query error:" << error.what();
    return false;
  }
}

bool RequestStorage::DeleteRequest(int64_t row_id) {
  const std::shared_ptr<void> scope = EnterScope();
  if (!database_) return false;
  try {
    SQLite::Statement remove(*database_, kDelete);
    remove.bind(1, row_id);
    // Success means exactly one changed row; an id that is already gone gives false.
    return remove.exec() == 1;
  } catch (const std::exception& error) {
    TROVEL_LOG(kLogError) << "db query error:" << error.what();
    return false;
  }
}

bool RequestStorage::UpdateRequest(const TrovelRequest& request) { return UpdateAfterFailure(request, false); }

bool RequestStorage::UpdateFailedRequest(const TrovelRequest& request) { return UpdateAfterFailure(request, true); }

bool RequestStorage::UpdateAfterFailure(const TrovelRequest& request, bool release) {
  const std::shared_ptr<void> scope = EnterScope();
  if (!database_) return false;
  try {
    // kUpdate leaves running as it is. kUpdateAndRelease also sets it to 0, so the loaders can
    // pick the row again once its back-off has passed.
    SQLite::Statement update(*database_, release ? kUpdateAndRelease : kUpdate);
    const std::string content = ParamsToJson(request.params);
    // Placeholders are filled in order: with release, content is 1, attempts 2, time 3, running 4
    // and id 5; without release, the id is 4.
    int index = 1;
    update.bind(index++, content.data(), static_cast<int>(content.size()));
    update.bind(index++, request.attempts);
    update.bind(index++, NowSeconds());
    if (release) update.bind(index++, 0);
    update.bind(index, request.row_id);
    update.exec();
    return true;
  } catch (const std::exception& error) {
    TROVEL_LOG(kLogError) << "db query error:" << error.what();
    return false;
  }
}

std::vector<std::shared_ptr<TrovelRequest>> RequestStorage::LoadPendingRequests() { return LoadWhere(""); }

std::vector<std::shared_ptr<TrovelRequest>> RequestStorage::LoadRequestsOtherThan(const std::set<int64_t>& left_out) {
  if (left_out.empty()) return LoadWhere("");
  std::string list;
  // The ids {4, 7} give " AND id NOT IN (4,7)"; the set is ordered, so the list is ascending.
  for (const int64_t id : left_out) list += (list.empty() ? "" : ",") + std::to_string(id);
  return LoadWhere(" AND id NOT IN (" + list + ")");
}

std::vector<std::shared_ptr<TrovelRequest>> RequestStorage::LoadWhere(const std::string& extra_condition) {
  const std::shared_ptr<void> scope = EnterScope();
  std::vector<std::shared_ptr<TrovelRequest>> loaded;
  if (!database_) return loaded;
  // A row is due when it is not marked and has either fewer than 10 attempts or a passed back-off.
  // Rows come highest priority first, then oldest id, at most kLoadLimit of them.
  const std::string query = "SELECT * FROM trovel_events WHERE running = 0 AND  ( report_count < 10 OR " +
                            BuildBackoffCondition(static_cast<int64_t>(std::time(nullptr))) + " )" + extra_condition +
                            "  ORDER BY priority DESC  , id ASC  , report_count DESC  LIMIT " +
                            std::to_string(kLoadLimit);
  try {
    // The write lock is taken at once, so marking cannot fail half-way for
    // a writer that came after the read.
    SQLite::Transaction transaction(*database_, SQLite::TransactionBehavior::IMMEDIATE);
    {
      // The statements live in this block, so they are finalized before the commit.
      SQLite::Statement select(*database_, query);
      SQLite::Statement mark(*database_, kMarkRunning);
      SQLite::Statement remove(*database_, kDelete);
      while (select.executeStep()) {
        const int64_t id = select.getColumn(kIdColumn).getInt64();
        // The content is stored as a blob and read back as text for the JSON parser.
        const std::optional<ParamMap> params = ParamsFromJson(select.getColumn(kContentColumn).getString());
        if (!params) {
          // It would never upload; it must not hold back the rows after it.
          TROVEL_LOG(kLogError) << "LoadPendingRequests json parse error";
          remove.bind(1, id);
          remove.exec();
          // reset lets the prepared statement be bound and run again for the next row; mark below
          // is reused the same way.
          remove.reset();
          continue;
        }
        auto request = MakeTrovelRequest(select.getColumn(kEventCodeColumn).getString(), *params);
        request->row_id = id;
        request->priority = select.getColumn(kPriorityColumn).getInt();
        request->attempts = static_cast<uint32_t>(select.getColumn(kReportCountColumn).getInt64());
        request->event_time = select.getColumn(kEventTimeColumn).getInt64();
        loaded.push_back(std::move(request));
        mark.bind(1, id);
        mark.exec();
        mark.reset();
      }
    }
    // Only here do the marks, and the deletions of unreadable rows, become visible to other
    // connections.
    transaction.commit();
  } catch (const std::exception& error) {
    // The marks are rolled back, so the rows are loadable again: handing
    // them out now would upload them twice.
    TROVEL_LOG(kLogError) << "LoadPendingRequests db error:" << error.what();
    loaded.clear();
  }
  return loaded;
}

}  // namespace Trovel
