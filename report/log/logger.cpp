#include "report/log/logger.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "report/log/log_record.h"
#include "report/utils/held_file.h"
#include "report/utils/module_path.h"
#include "report/utils/text_conversion.h"
#include "report/utils/user_files_scope.h"

namespace Trovel {
namespace {

// Longer source and function names are cut; they are short texts of our own.
constexpr size_t kNameLimit = 259;
constexpr size_t kHeaderBuffer = 512;
constexpr auto kIdleWake = std::chrono::seconds(1);
// How long the exiting process lets the writer finish its last lines.
constexpr DWORD kExitWaitMs = 1000;
// Writing, and renaming to the backup; other processes of the executable
// may write and rotate the same log.
constexpr DWORD kLogAccess = GENERIC_WRITE | DELETE;
constexpr DWORD kLogSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

std::wstring ExecutableFolder() {
  const std::wstring module = ExecutablePath();
  const size_t slash = module.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : module.substr(0, slash);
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

uint64_t FileSize(const FileHandle& file) {
  LARGE_INTEGER size{};
  if (!file.valid() || !GetFileSizeEx(file.get(), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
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
  static Logger* const logger = new Logger(ExecutableFolder());
  static ExitCloser closer(*logger);
  return *logger;
}

void StartLibraryLog() { Logger::Instance().Start(); }

Logger::Logger(std::wstring folder, std::wstring file_name)
    : folder_(std::move(folder)), file_name_(std::move(file_name)) {
  Log(kLogVerbose, __FILE__, "Trovel::Logger::Start", __LINE__, GetCurrentThreadId(), L"Start...");
}

Logger::~Logger() {
  Close(INFINITE);
  if (writer_.joinable()) writer_.join();
}

void Logger::Start() {
  std::lock_guard lock(mutex_);
  if (started_ || closed_) return;
  started_ = true;
  writer_ = std::thread(&Logger::WriterLoop, this);
}

void Logger::Log(int level, std::string_view source_file, std::string_view function, int line, DWORD thread_id,
                 std::wstring text) {
  Record record{level, Cut(source_file), Cut(function), line, thread_id, std::move(text), {}};
  GetLocalTime(&record.time);
  {
    std::lock_guard lock(mutex_);
    if (closed_ || (!started_ && queue_.size() >= kUnstartedQueueLimit)) return;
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

FileHandle Logger::OpenLog() {
  // No scope from the host: the lines are not kept.
  const UserFilesAccess access = EnterUserFilesScope();
  if (!access) return {};
  // The executable's folder, taken where it lies and held while the writer
  // runs: the log is named from there, never by a path looked up anew.
  if (!held_.held() && HoldFolderChain(folder_, {}, held_) != ERROR_SUCCESS) return {};
  FileHandle file;
  if (OpenInHeldFolder(held_, file_name_, kLogAccess, kLogSharing, FileOpening::kExistingOrNew, file) !=
      ERROR_SUCCESS) {
    return {};
  }
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(file.get(), zero, nullptr, FILE_END)) return {};
  return file;
}

void Logger::Rotate(FileHandle& file, bool fresh) {
  const UserFilesAccess access = EnterUserFilesScope();
  if (!access) {
    file.reset();
    return;
  }
  // Renamed by its handle over the backup's name: whatever had that name (an
  // older backup, a link, a second name) goes as a name, and the file it may
  // have named stays as it was.
  if (RenameInHeldFolder(held_, file.get(), file_name_ + kLogBackupSuffix) != ERROR_SUCCESS) {
    // Not renamed: emptied instead, so the log stays within its bound.
    LARGE_INTEGER start{};
    if (!fresh || !SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) {
      file.reset();
    }
    return;
  }
  file.reset();
  if (!fresh) return;
  FileHandle next;
  LARGE_INTEGER start{};
  if (OpenInHeldFolder(held_, file_name_, kLogAccess, kLogSharing, FileOpening::kExistingOrNew, next) ==
          ERROR_SUCCESS &&
      SetFilePointerEx(next.get(), start, nullptr, FILE_BEGIN) && SetEndOfFile(next.get())) {
    file = std::move(next);
  }
}

void Logger::WriterLoop() {
  FileHandle file = OpenLog();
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
    if (WritePosition(file) > kLogRotateBytes) Rotate(file, true);
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  WriteText(file, TimeText(now) + " End...\n");
  if (FileSize(file) > kLogRotateBytes) Rotate(file, false);
  file.reset();
  held_.LetGo();
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_signal_.notify_all();
}

}  // namespace Trovel
