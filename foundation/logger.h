// The installer's one diagnostics channel: `Log` formats a line on the calling
// thread and hands it to the process-wide `Logger`, whose writer thread appends
// it to "pellora_install.log" in the product's temporary folder and flushes it.
// Lines logged before `Logger::Start` or after `Logger::Stop` are dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <ios>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "foundation/scoped_handle.h"

// "[MM-DD hh:mm:ss.mmm] " for the given local calendar time and milliseconds.
std::string FormatLogTimePrefix(const std::tm& local_time, int milliseconds);
// The time prefix of a line logged now.
std::string LogTimePrefix();

// The bare name of a function as the log shows it: GCC names a lambda's body
// "operator()", the log spells it "operator ()".
std::string_view LogFunctionName(const char* builtin_name);

uint32_t CurrentThreadIdForLog();

// A call site's format text, checked against the argument types at compile
// time, with the call site's location and bare function name.
template <typename... Args>
struct BasicLogFormat {
  template <typename S>
  consteval BasicLogFormat(const S& text,
                           std::source_location where = std::source_location::current(),
                           const char* function = __builtin_FUNCTION())
      : format(text), location(where), function_name(function) {}

  fmt::format_string<Args...> format;
  std::source_location location;
  const char* function_name;
};

template <typename... Args>
using LogFormat = BasicLogFormat<std::type_identity_t<Args>...>;

class Logger {
 public:
  static Logger& Instance();

  // Opens "<temp>\Morvale\Pellora\<name>.log" with `mode` and starts the
  // writer; runs once per process, later calls do nothing. When the writer
  // thread cannot be made, the error reaches the caller, the file is closed
  // and the logger stays stopped (a later call tries again).
  void Start(std::string_view name, std::ios_base::openmode mode);
  // Queues the end banner, ends the writer and writes what is still queued.
  void Stop();

  template <typename... Args>
  void Log(fmt::format_string<Args...> format, const char* function_name,
           uint32_t thread_id, Args&&... args) {
    if (!running_.load(std::memory_order_acquire)) return;
    std::string message = fmt::format(format, std::forward<Args>(args)...);
    Enqueue(fmt::format("{}[{}.{}][{}]: {}", LogTimePrefix(), thread_id, process_id_,
                        LogFunctionName(function_name), message));
  }

  // Queues an already formatted line.
  void Write(std::string_view line);

  // For code that must never wait for the logger (the crash handler, which
  // may run on a thread that holds the queue's lock already): formats the
  // line and queues it only when the queue's lock can be taken within a few
  // tries; otherwise the line is dropped. False when it was not queued.
  template <typename... Args>
  bool TryLog(fmt::format_string<Args...> format, const char* function_name, uint32_t thread_id,
              Args&&... args) {
    if (!running_.load(std::memory_order_acquire)) return false;
    std::string message = fmt::format(format, std::forward<Args>(args)...);
    return TryEnqueue(fmt::format("{}[{}.{}][{}]: {}", LogTimePrefix(), thread_id, process_id_,
                                  LogFunctionName(function_name), message));
  }

  // Holds the queue's lock, as a writer of a line does, while the result lives.
  std::unique_lock<std::mutex> HoldQueueForTesting() { return std::unique_lock(mutex_); }

  // Full path of the log file once started.
  const std::wstring& path() const { return path_; }

  // Makes the writer thread from its body; tests stand in one that fails.
  using WriterStart = std::function<std::thread(std::function<void()> body)>;
  void SetWriterStartForTesting(WriterStart start) { writer_start_ = std::move(start); }

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  Logger();

  void Enqueue(std::string line);
  bool TryEnqueue(std::string line);
  void WriterLoop();
  void WriteLine(const std::string& line);

  std::wstring path_;
  ScopedFileHandle file_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread writer_;
  std::once_flag started_;
  std::deque<std::string> queue_;
  uint32_t process_id_;
  WriterStart writer_start_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
};

template <typename... Args>
void Log(LogFormat<Args...> format, Args&&... args) {
  Logger::Instance().Log<Args...>(format.format, format.function_name, CurrentThreadIdForLog(),
                                  std::forward<Args>(args)...);
}
