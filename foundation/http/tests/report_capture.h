// Collects the "cgi_monitor" events that the install reporter receives while
// a test runs.
#pragma once

#include <mutex>
#include <vector>

#include "common/report/reporter.h"

class ReportCapture {
 public:
  ReportCapture() {
    pellora_report::Reporter::Instance().SetSinkForTesting(
        [this](const std::string& event, const pellora_report::ReportParams& params) {
          if (event != "cgi_monitor") return;
          std::lock_guard lock(mutex_);
          events_.push_back(params);
        });
  }
  ~ReportCapture() { pellora_report::Reporter::Instance().SetSinkForTesting({}); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  std::vector<pellora_report::ReportParams> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<pellora_report::ReportParams> events_;
};
