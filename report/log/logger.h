// The writer of the reporting library's debug log: statements are queued
// under a short lock and a background thread writes them, one line each, to
// "trovel_report.log" beside the executable. Above 8 MiB the file becomes
// the one backup "trovel_report.log.bak" and a new file starts. The first
// line is the logger's own "Start...", the last one "End...".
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

namespace Trovel {

inline constexpr wchar_t kLogFileName[] = L"trovel_report.log";
inline constexpr wchar_t kLogBackupSuffix[] = L".bak";
inline constexpr uint64_t kLogRotateBytes = 8 * 1024 * 1024;

class Logger {
 public:
  // The process's logger, made and started by the first call.
  static Logger& Instance();

  // A logger of the file `path`; it writes nothing until Start.
  explicit Logger(std::wstring path);
  // Closes the log and waits for the writer to end.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Starts the writer and queues the "Start..." line.
  void Start();

  // Queues one statement with the current local time and wakes the writer;
  // dropped once the log is closed.
  void Log(int level, std::string_view source_file, std::string_view function, int line, DWORD thread_id,
           std::wstring text);

  // Takes no more statements; the writer puts down what is queued and
  // "End...". Waits up to `wait_ms` for that; true when the writer ended.
  bool Close(DWORD wait_ms);

  // Replaces the backup by the log file.
  static void Rotate(const std::wstring& path);

  const std::wstring& path() const { return path_; }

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

  const std::wstring path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Record> queue_;
  bool closed_ = false;
  bool finished_ = false;
  std::condition_variable finished_signal_;
  std::thread writer_;
};

// One line of the log: "2024-05-01 09:03:07:042 [tid=12][Info][file.cpp:
// Ns::Fn@:42] text" and a line feed; the text in UTF-8.
std::string FormatLogLine(const SYSTEMTIME& time, int level, std::string_view source_file,
                          std::string_view function, int line, DWORD thread_id, std::wstring_view text);

}  // namespace Trovel
