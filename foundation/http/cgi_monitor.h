// Request monitoring: every HTTP request of the installer is reported once,
// when it has ended, as the event "cgi_monitor" through the install reporter,
// with its URL, kind, duration and outcome, and on failure the request body
// and the whole response. Reports are numbered per process from 1.
#pragma once

#include <cstdint>
#include <string>

#include "common/report/reporter.h"
#include "foundation/http/http_response.h"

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
  pellora_report::ReportParams SuccessParams();
  // The common parameters marked as failed, with the request body (moved
  // out of this record), both codes and the whole response.
  pellora_report::ReportParams FailureParams(const HttpResponse& response);

 private:
  int64_t start_ms_;
  std::string url_;
  const char* method_;
  std::string body_;
};
