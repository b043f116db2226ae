// For tests: the events the install reporter delivers while a collector
// lives, instead of their log lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/report/reporter.h"

// Collects the events reported while it lives.
class ReportCollector {
 public:
  struct Event {
    std::string name;
    pellora_report::ReportParams params;
  };
  ReportCollector() {
    pellora_report::Reporter::Instance().SetSinkForTesting(
        [this](const std::string& name, const pellora_report::ReportParams& params) {
          std::lock_guard lock(mutex_);
          events_.push_back({name, params});
        });
  }
  ~ReportCollector() { pellora_report::Reporter::Instance().SetSinkForTesting({}); }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& event : events()) names.push_back(event.name);
    return names;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};
