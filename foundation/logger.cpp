#include "foundation/logger.h"

#include <windows.h>

#include <chrono>
#include <system_error>

#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/log_file.h"
#include "foundation/places/temp_folders.h"
#include "foundation/places/usual_path_form.h"

namespace {

constexpr std::string_view kStartBanner =
    "\n\n=================================================================\n{} log start";
constexpr std::string_view kEndBanner =
    "{} log end\n=================================================================";

}  // namespace

std::string FormatLogTimePrefix(const std::tm& local_time, int milliseconds) {
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%m-%d %H:%M:%S", &local_time);
  return fmt::format("[{}.{:03}] ", stamp, milliseconds);
}

std::string LogTimePrefix() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto seconds = time_point_cast<std::chrono::seconds>(now);
  const auto millis = duration_cast<milliseconds>(now - seconds).count();
  const std::time_t whole = system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_s(&local, &whole);
  return FormatLogTimePrefix(local, static_cast<int>(millis));
}

std::string_view LogFunctionName(const char* builtin_name) {
  std::string_view name = builtin_name ? builtin_name : "";
  if (name == "operator()") return "operator ()";
  return name;
}

uint32_t CurrentThreadIdForLog() { return GetCurrentThreadId(); }

Logger& Logger::Instance() {
  // Never destroyed: detached threads may still log while the process exits.
  static Logger* instance = new Logger;
  return *instance;
}

Logger::Logger() : process_id_(GetCurrentProcessId()) {}

void Logger::Start(std::string_view name, std::ios_base::openmode mode) {
  std::call_once(started_, [&] {
    // The product's temporary folder, held while the log is opened in it;
    // none (no log file) when the user's temporary folder cannot be read or
    // the folder cannot be had.
    HeldFolder folder;
    if (HoldTempProductDir(0, folder) == ERROR_SUCCESS) {
      const std::wstring file_name = std::wstring(name.begin(), name.end()) + L".log";
      path_ = UsualPathForm(folder.path()) + L"\\" + file_name;
      file_ = OpenLogFile(ViewOf(folder), file_name, (mode & std::ios_base::app) != 0);
    }
    running_.store(true, std::memory_order_release);
    try {
      writer_ = writer_start_([this] { WriterLoop(); });
    } catch (...) {
      // Without a writer no line would ever leave the queue.
      running_.store(false, std::memory_order_release);
      file_.reset();
      throw;
    }
    Write(fmt::format(fmt::runtime(kStartBanner), LogTimePrefix()));
  });
}

void Logger::Write(std::string_view line) {
  if (!running_.load(std::memory_order_acquire)) return;
  Enqueue(std::string(line));
}

void Logger::Enqueue(std::string line) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(line));
  }
  cv_.notify_one();
}

bool Logger::TryEnqueue(std::string line) {
  constexpr int kLockTries = 64;
  std::unique_lock lock(mutex_, std::defer_lock);
  for (int attempt = 0; attempt < kLockTries && !lock.try_lock(); ++attempt) std::this_thread::yield();
  if (!lock.owns_lock()) return false;
  queue_.push_back(std::move(line));
  lock.unlock();
  cv_.notify_one();
  return true;
}

void Logger::WriteLine(const std::string& line) {
  if (!file_) return;
  std::string text = line;
  text += '\n';
  DWORD written = 0;
  WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void Logger::WriterLoop() {
  while (running_.load(std::memory_order_acquire)) {
    std::deque<std::string> batch;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return !queue_.empty() || !running_.load(); });
      batch.swap(queue_);
    }
    for (const auto& line : batch) WriteLine(line);
  }
}

void Logger::Stop() {
  if (file_) Write(fmt::format(fmt::runtime(kEndBanner), LogTimePrefix()));
  {
    std::lock_guard lock(mutex_);
    running_.store(false, std::memory_order_release);
  }
  cv_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (!file_) return;
  std::deque<std::string> rest;
  {
    std::lock_guard lock(mutex_);
    rest.swap(queue_);
  }
  for (const auto& line : rest) WriteLine(line);
  file_.reset();
}
