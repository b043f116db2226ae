// Request monitoring: every HTTP request of the installer is reported once,
// when it has ended, as the event "cgi_monitor" to the request observer, with
// its URL, kind, duration and outcome, and on failure the request body and
// the whole response. Reports are numbered per process from 1. The installer
// installs the observer at start-up (it hands the reports to its reporter);
// without one the reports go nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "foundation/http/http_response.h"

// The parameters of one request's report.
using RequestParams = std::map<std::string, std::string>;
// Receives each ended request's report, on the thread that made the request.
using RequestObserver = std::function<void(std::string_view event, const RequestParams& params)>;

// Replaces the observer; an empty one stops the reports. Any thread.
void SetRequestObserver(RequestObserver observer);

class CgiMonitor {
 public:
  // Download form: the method is "Download" and the body "null".
  explicit CgiMonitor(std::string url);
  // Post form: the method is "Post" with the body as sent.
  CgiMonitor(std::string url, std::string body);

  CgiMonitor(CgiMonitor&&) = default;
  CgiMonitor& operator=(CgiMonitor&&) = default;
  CgiMonitor(const CgiMonitor&) = delete;
  CgiMonitor& operator=(const CgiMonitor&) = delete;

  // Called once, with the finished request's result.
  void Report(const HttpResponse& response);

  // The six common parameters; takes the next report number.
  RequestParams SuccessParams();
  // The common parameters marked as failed, with the request body (moved
  // out of this record), both codes and the whole response.
  RequestParams FailureParams(const HttpResponse& response);

 private:
  int64_t start_ms_;
  std::string url_;
  const char* method_;
  std::string body_;
};
