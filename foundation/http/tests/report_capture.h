// Collects the "cgi_monitor" events that the request observer receives while
// a test runs.
#pragma once

#include <mutex>
#include <string_view>
#include <vector>

#include "foundation/http/cgi_monitor.h"

class ReportCapture {
 public:
  ReportCapture() {
    SetRequestObserver([this](std::string_view event, const RequestParams& params) {
      if (event != "cgi_monitor") return;
      std::lock_guard lock(mutex_);
      events_.push_back(params);
    });
  }
  ~ReportCapture() { SetRequestObserver({}); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  std::vector<RequestParams> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<RequestParams> events_;
};
