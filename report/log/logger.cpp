#include "report/log/logger.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "report/log/log_record.h"
#include "report/utils/module_path.h"
#include "report/utils/text_conversion.h"
#include "report/utils/win_handle.h"

namespace Trovel {
namespace {

// Longer source and function names are cut; they are short texts of our own.
constexpr size_t kNameLimit = 259;
constexpr size_t kHeaderBuffer = 512;
constexpr auto kIdleWake = std::chrono::seconds(1);
// How long the exiting process lets the writer finish its last lines.
constexpr DWORD kExitWaitMs = 1000;

const char* LevelName(int level) {
  switch (level) {
    case kLogWarn:
      return "Warn";
    case kLogError:
      return "Error";
    default:
      return "Info";
  }
}

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Cut(std::string_view text) { return std::string(text.substr(0, kNameLimit)); }

std::string TimeText(const SYSTEMTIME& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", time.wYear, time.wMonth, time.wDay,
                time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
  return text;
}

std::wstring ExecutableLogPath() {
  const std::wstring module = ExecutablePath();
  const size_t slash = module.find_last_of(L'\\');
  return (slash == std::wstring::npos ? std::wstring() : module.substr(0, slash + 1)) + kLogFileName;
}

// The log lies in a folder other programs of the user can write to, and the
// process may be elevated: a file that is a link to somewhere else is not
// written. `truncate` empties the file once it is known to be our own.
FileHandle OpenLogFile(const std::wstring& path, bool truncate) {
  FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      info.nNumberOfLinks > 1) {
    return {};
  }
  LARGE_INTEGER zero{};
  if (truncate ? !SetEndOfFile(file.get()) : !SetFilePointerEx(file.get(), zero, nullptr, FILE_END)) return {};
  return file;
}

uint64_t WritePosition(const FileHandle& file) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  if (!file.valid() || !SetFilePointerEx(file.get(), zero, &position, FILE_CURRENT)) return 0;
  return static_cast<uint64_t>(position.QuadPart);
}

void WriteText(const FileHandle& file, const std::string& text) {
  if (!file.valid() || text.empty()) return;
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::optional<uint64_t> FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Closes the log when the process begins to exit; the logger itself stays.
class ExitCloser {
 public:
  explicit ExitCloser(Logger& logger) : logger_(logger) {}
  ~ExitCloser() {
    MarkLogClosed();
    logger_.Close(kExitWaitMs);
  }

 private:
  Logger& logger_;
};

}  // namespace

std::string FormatLogLine(const SYSTEMTIME& time, int level, std::string_view source_file,
                          std::string_view function, int line, DWORD thread_id, std::wstring_view text) {
  char header[kHeaderBuffer];
  const std::string file_name(BaseName(source_file));
  const std::string function_name(function);
  std::snprintf(header, sizeof header, " [tid=%d][%s][%s:%s@:%d] ", static_cast<int>(thread_id), LevelName(level),
                file_name.c_str(), function_name.c_str(), line);
  return TimeText(time) + header + WideToUtf8(text) + "\n";
}

Logger& Logger::Instance() {
  static Logger* const logger = [] {
    auto* made = new Logger(ExecutableLogPath());
    made->Start();
    return made;
  }();
  static ExitCloser closer(*logger);
  return *logger;
}

Logger::Logger(std::wstring path) : path_(std::move(path)) {}

Logger::~Logger() {
  Close(INFINITE);
  if (writer_.joinable()) writer_.join();
}

void Logger::Start() {
  if (writer_.joinable()) return;
  writer_ = std::thread(&Logger::WriterLoop, this);
  Log(kLogVerbose, __FILE__, "Trovel::Logger::Start", __LINE__, GetCurrentThreadId(), L"Start...");
}

void Logger::Log(int level, std::string_view source_file, std::string_view function, int line, DWORD thread_id,
                 std::wstring text) {
  Record record{level, Cut(source_file), Cut(function), line, thread_id, std::move(text), {}};
  GetLocalTime(&record.time);
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(record));
  }
  wake_.notify_one();
}

bool Logger::Close(DWORD wait_ms) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  wake_.notify_all();
  if (!writer_.joinable()) return true;
  if (wait_ms == INFINITE) {
    finished_signal_.wait(lock, [this] { return finished_; });
    return true;
  }
  return finished_signal_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return finished_; });
}

void Logger::Rotate(const std::wstring& path) {
  const std::wstring backup = path + kLogBackupSuffix;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  DeleteFileW(backup.c_str());
  MoveFileW(path.c_str(), backup.c_str());
}

void Logger::WriterLoop() {
  FileHandle file = OpenLogFile(path_, false);
  for (;;) {
    std::deque<Record> batch;
    bool closing;
    {
      std::unique_lock lock(mutex_);
      while (!closed_ && queue_.empty()) wake_.wait_for(lock, kIdleWake);
      batch.swap(queue_);
      closing = closed_;
    }
    for (const Record& record : batch) {
      WriteText(file, FormatLogLine(record.time, record.level, record.source_file, record.function, record.line,
                                    record.thread_id, record.text));
    }
    if (closing) break;
    if (WritePosition(file) > kLogRotateBytes) {
      file.reset();
      Rotate(path_);
      file = OpenLogFile(path_, true);
    }
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  WriteText(file, TimeText(now) + " End...\n");
  file.reset();
  const std::optional<uint64_t> size = FileSize(path_);
  if (size && *size > kLogRotateBytes) Rotate(path_);
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_signal_.notify_all();
}

}  // namespace Trovel
