// One statement of the reporting library's own debug log, built on the
// stack of the logging code and handed to the process's logger when it
// ends. Statements count only while logging is on: the log switch is on at
// process start, the library's set-up turns it off unless its configuration
// asks for debug, and the log closes for good when the process begins to
// exit. With logging off nothing is formatted and no log file is made.
//
//   TROVEL_LOG(Trovel::kLogError) << "db query error:" << error.what();
#pragma once

#include <windows.h>

#include <concepts>
#include <functional>
#include <string>
#include <string_view>

namespace Trovel {

// Levels 0 and 1 both show as "Info".
enum LogLevel { kLogVerbose = 0, kLogInfo = 1, kLogWarn = 2, kLogError = 3 };

void SetLogSwitch(bool on);
// The switch is on and the log has not closed.
bool LoggingOn();
// Called once when the process begins to exit; nothing is logged after it.
void MarkLogClosed();

// Test programs: each statement made while logging is on is also handed to
// `tap` (its level, qualified function name and UTF-8 text), on the logging
// thread; an empty function removes it.
using LogTap = std::function<void(int level, const std::string& function, const std::string& text)>;
void SetLogTapForTesting(LogTap tap);

class LogRecord {
 public:
  // `function` is the compiler's full signature of the logging function;
  // the line shows its qualified name.
  LogRecord(int level, const char* source_file, const char* function, int line);
  ~LogRecord();
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;

  // UTF-8 texts; nothing happens while logging is off.
  LogRecord& AppendText(const char* text);
  LogRecord& AppendString(const std::string& text);

  LogRecord& operator<<(const char* text) { return AppendText(text); }
  LogRecord& operator<<(const std::string& text) { return AppendString(text); }
  LogRecord& operator<<(std::string_view text);
  LogRecord& operator<<(std::integral auto value) {
    if (LoggingOn()) text_ += std::to_wstring(value);
    return *this;
  }

 private:
  int level_;
  const char* source_file_;
  const char* function_;
  int line_;
  DWORD thread_id_;
  std::wstring text_;
};

// "Trovel::RequestStorage::Init" of "bool Trovel::RequestStorage::Init(const
// std::string&, ...)": the name before the parameter list, without the
// return type.
std::string QualifiedFunctionName(std::string_view signature);

}  // namespace Trovel

#define TROVEL_LOG(level) ::Trovel::LogRecord((level), __FILE__, __PRETTY_FUNCTION__, __LINE__)
