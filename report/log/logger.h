// The writer of the reporting library's debug log: statements are queued
// under a short lock and a background thread writes them, one line each, to
// "trovel_report.log" beside the executable. Above 8 MiB the file becomes
// the one backup "trovel_report.log.bak" and a new file starts. The first
// line is the logger's own "Start...", the last one "End...".
//
// The executable's folder is often one other programs of the user can write
// (a downloads folder) while the process may run elevated. So the file is
// made only once the library's set-up has started the log (statements made
// before wait in memory, a bounded number), inside the host's user-files
// scope (report/utils/user_files_scope.h); the folder is held while the
// writer runs, and the log is opened, made and renamed by the folder's
// handle (report/utils/held_file.h): a link or a second name at the log's
// name is not written through, and one at the backup's name is replaced as
// a name.
//
// The process's logger is never destroyed: its thread may still run while
// the process exits. When exit begins the log closes, and the writer gets a
// bounded moment to put down what is queued and its last line.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "report/utils/held_folder_chain.h"
#include "report/utils/win_handle.h"

namespace Trovel {

inline constexpr wchar_t kLogFileName[] = L"trovel_report.log";
inline constexpr wchar_t kLogBackupSuffix[] = L".bak";
inline constexpr uint64_t kLogRotateBytes = 8 * 1024 * 1024;

// Statements a logger keeps before it is started; later ones are dropped.
inline constexpr size_t kUnstartedQueueLimit = 1000;

class Logger {
 public:
  // The process's logger beside the executable, made by the first call; it
  // writes nothing until StartLibraryLog.
  static Logger& Instance();

  // A logger of the file `file_name` in `folder`, whose first line is its
  // own "Start..."; it queues statements but writes nothing until Start.
  explicit Logger(std::wstring folder, std::wstring file_name = kLogFileName);
  // Closes the log and waits for the writer to end.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Starts the writer (once; not after Close), which holds the folder, opens
  // the log and writes what is queued.
  void Start();

  // Queues one statement with the current local time and wakes the writer;
  // dropped once the log is closed, or before the start beyond
  // kUnstartedQueueLimit statements.
  void Log(int level, std::string_view source_file, std::string_view function, int line, DWORD thread_id,
           std::wstring text);

  // Takes no more statements; the writer puts down what is queued and
  // "End...". Waits up to `wait_ms` for that; true when the writer ended
  // (or never started).
  bool Close(DWORD wait_ms);

 private:
  struct Record {
    int level;
    std::string source_file;
    std::string function;
    int line;
    DWORD thread_id;
    std::wstring text;
    SYSTEMTIME time;
  };

  void WriterLoop();
  // The log opened for appending (made when missing); invalid when the
  // folder or the file is refused.
  FileHandle OpenLog();
  // The log becomes the backup; with `fresh`, a new empty log is opened in
  // its place.
  void Rotate(FileHandle& file, bool fresh);

  const std::wstring folder_;
  const std::wstring file_name_;
  HeldFolders held_;  // the writer's, while it runs
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Record> queue_;
  bool started_ = false;
  bool closed_ = false;
  bool finished_ = false;
  std::condition_variable finished_signal_;
  std::thread writer_;
};

// The library's set-up starts the process's log when its configuration keeps
// the log on, after it has handed over the host's user-files scope.
void StartLibraryLog();

// One line of the log: "2024-05-01 09:03:07:042 [tid=12][Info][file.cpp:
// Ns::Fn@:42] text" and a line feed; the text in UTF-8.
std::string FormatLogLine(const SYSTEMTIME& time, int level, std::string_view source_file,
                          std::string_view function, int line, DWORD thread_id, std::wstring_view text);

}  // namespace Trovel
