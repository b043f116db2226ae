// The event store: one SQLite database per application key in which every
// event waits until it has been uploaded, also across runs. The transport
// thread alone uses it. Rows a running process holds are marked `running`;
// the first process of a key to take the key's mutex releases the marks a
// process that ended left behind. Stored events that failed come back by a
// back-off that grows with their failures.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "report/request/trovel_request.h"
#include "report/trovel_config.h"
#include "report/utils/held_folder_chain.h"
#include "report/utils/win_handle.h"

namespace Trovel {

inline constexpr char kEventsTable[] = "trovel_events";
inline constexpr char kEventsMutexPrefix[] = "TTrovelClient_";
// At most this many rows per load.
inline constexpr int kLoadLimit = 10;
// Other processes of the product share the file: a statement waits this
// long for another one's lock before it fails.
inline constexpr int kStoreBusyTimeoutMs = 2000;

class RequestStorage {
 public:
  RequestStorage() = default;
  // Closes the database inside the host's user-files scope.
  ~RequestStorage();
  RequestStorage(RequestStorage&&) = default;
  RequestStorage& operator=(RequestStorage&&) = default;

  // Opens (creates) the database in the folder `db_path` names (see
  // TrovelConfig::db_path), makes the table and releases stale marks when
  // this process is the key's first. The folder (one below the roaming
  // folder held from the roaming folder down) and the file stay held while
  // the store lives; a link among them fails the store, as a file that
  // cannot be opened does. A configuration without a user-files scope gets
  // no store.
  bool Init(const std::string& db_path, const TrovelConfig& config);
  // The same below the given roaming folder: in the folder the
  // configuration's relative db_path names there, else in Morvale\trovel.
  bool InitBelow(const std::wstring& roaming_folder, const TrovelConfig& config);

  // Inserts the event with the `running` mark; the new row id goes to
  // `row_id` (left as it was on failure).
  bool RecordRequest(const TrovelRequest& request, int running, int64_t& row_id);
  bool DeleteRequest(int64_t row_id);
  // After a failed attempt: content, attempts and failure time; the mark stays.
  bool UpdateRequest(const TrovelRequest& request);
  // The same, and the row is released to the back-off.
  bool UpdateFailedRequest(const TrovelRequest& request);
  // Up to kLoadLimit loadable rows as requests, marked running in one
  // transaction. A row whose content cannot be read is deleted.
  std::vector<std::shared_ptr<TrovelRequest>> LoadPendingRequests();
  // The same, leaving out the rows of `left_out` (those this process has
  // already tried).
  std::vector<std::shared_ptr<TrovelRequest>> LoadRequestsOtherThan(const std::set<int64_t>& left_out);

  // The folder of the database: an absolute `db_path`, else the folder it
  // names (Morvale\trovel when empty) in the roaming application data
  // (made inside the library's user-files scope; empty without that scope,
  // when the roaming folder is missing or a link is among its folders);
  // UTF-8. A name to show or read from; the store itself opens nothing by it.
  static std::string GetDBFolder(const std::string& db_path);
  // The folder, a backslash when missing, and "tl_<app key>_0e.db".
  static std::string GetDBFilePath(const std::string& db_path, const TrovelConfig& config);

 private:
  // False, with a log line, while the configuration gave no scope.
  bool HasScope() const;
  bool Open(DWORD hold_error, const TrovelConfig& config);
  bool CreateTableIfNotExist();
  bool UpdateRequestState(const std::string& app_key);
  bool UpdateAfterFailure(const TrovelRequest& request, bool release);
  std::vector<std::shared_ptr<TrovelRequest>> LoadWhere(const std::string& extra_condition);

  // The host's user-files scope for the calling thread.
  std::shared_ptr<void> EnterScope() const { return scope_ ? scope_() : nullptr; }

  std::function<std::shared_ptr<void>()> scope_;
  // Declared first, so they are let go only after the connection closed.
  HeldFolders folders_;
  FileHandle file_;
  std::shared_ptr<SQLite::Database> database_;
};

// The SQL condition under which a row that failed 10 times or more is
// loadable again: more than (report_count - 2)² seconds since its last
// failure, counted from `now_seconds`.
std::string BuildBackoffCondition(int64_t now_seconds);

}  // namespace Trovel
