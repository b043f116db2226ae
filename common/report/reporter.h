// The install reporter through which every part of the installer reports its
// events. Until the event-reporting library is linked in, an event is written
// to the log as one line ("[report] <name> <parameters as JSON>") so runs stay
// traceable; a test can also observe events through a sink.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pellora_report {

using ReportParams = std::map<std::string, std::string>;

class Reporter {
 public:
  using Sink = std::function<void(const std::string& event, const ReportParams& params)>;

  static Reporter& Instance();

  // Never fails towards the caller; callable from any thread.
  void Report(std::string_view event, const ReportParams& params);

  // Tests observe reported events here; an empty sink removes it.
  void SetSinkForTesting(Sink sink);

 private:
  Reporter() = default;
  std::mutex sink_mutex_;
  Sink sink_;
};

}  // namespace pellora_report
