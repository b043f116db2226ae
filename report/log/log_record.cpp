#include "report/log/log_record.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "report/log/logger.h"
#include "report/utils/text_conversion.h"

namespace Trovel {
namespace {

std::atomic<bool> log_switch{true};
std::atomic<bool> log_closed{false};

struct TapSource {
  std::mutex mutex;
  LogTap tap;
};

TapSource& Taps() {
  static auto* source = new TapSource;
  return *source;
}

void Tap(int level, const std::string& function, const std::wstring& text) {
  LogTap tap;
  {
    std::lock_guard lock(Taps().mutex);
    tap = Taps().tap;
  }
  if (tap) tap(level, function, WideToUtf8(text));
}

}  // namespace

void SetLogTapForTesting(LogTap tap) {
  std::lock_guard lock(Taps().mutex);
  Taps().tap = std::move(tap);
}

void SetLogSwitch(bool on) { log_switch = on; }

bool LoggingOn() { return log_switch.load() && !log_closed.load(); }

void MarkLogClosed() { log_closed.exchange(true); }

LogRecord::LogRecord(int level, const char* source_file, const char* function, int line)
    : level_(level), source_file_(source_file), function_(function), line_(line), thread_id_(GetCurrentThreadId()) {}

LogRecord::~LogRecord() {
  if (!LoggingOn()) return;
  try {
    std::string function = QualifiedFunctionName(function_);
    Tap(level_, function, text_);
    Logger::Instance().Log(level_, source_file_, function, line_, thread_id_, std::move(text_));
  } catch (...) {
    // A statement that cannot be queued is lost; logging never fails its caller.
  }
}

LogRecord& LogRecord::AppendText(const char* text) {
  if (text && LoggingOn()) text_ += Utf8ToWide(text);
  return *this;
}

LogRecord& LogRecord::AppendString(const std::string& text) {
  if (LoggingOn()) text_ += Utf8ToWide(text);
  return *this;
}

LogRecord& LogRecord::operator<<(std::string_view text) {
  if (LoggingOn()) text_ += Utf8ToWide(text);
  return *this;
}

std::string QualifiedFunctionName(std::string_view signature) {
  // The parameter list starts at the first "(" outside template brackets.
  int depth = 0;
  size_t open = signature.size();
  for (size_t i = 0; i < signature.size(); ++i) {
    const char c = signature[i];
    if (c == '<') ++depth;
    if (c == '>' && depth > 0) --depth;
    if (c == '(' && depth == 0) {
      open = i;
      break;
    }
  }
  std::string_view name = signature.substr(0, open);
  depth = 0;
  for (size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == '>') ++depth;
    if (c == '<' && depth > 0) --depth;
    if (c == ' ' && depth == 0) {
      name = name.substr(i);
      break;
    }
  }
  return std::string(name);
}

}  // namespace Trovel
