#include "foundation/http/cgi_monitor.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr const char* kEventName = "cgi_monitor";
constexpr const char* kMethodDownload = "Download";
constexpr const char* kMethodPost = "Post";
constexpr const char* kDownloadBody = "null";

// Shared by every request of the process, whatever its kind.
std::atomic<uint64_t> g_request_counter{1};

// Never destroyed: detached threads may still finish requests at exit.
std::mutex& ObserverMutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
}
std::shared_ptr<const RequestObserver>& Observer() {
  static auto* const observer = new std::shared_ptr<const RequestObserver>;
  return *observer;
}

int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void SetRequestObserver(RequestObserver observer) {
  auto next = observer ? std::make_shared<const RequestObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(ObserverMutex());
  Observer() = std::move(next);
}

CgiMonitor::CgiMonitor(std::string url)
    : start_ms_(WallClockMs()), url_(std::move(url)), method_(kMethodDownload), body_(kDownloadBody) {}

CgiMonitor::CgiMonitor(std::string url, std::string body)
    : start_ms_(WallClockMs()), url_(std::move(url)), method_(kMethodPost), body_(std::move(body)) {}

void CgiMonitor::Report(const HttpResponse& response) {
  auto params = response.Failed() ? FailureParams(response) : SuccessParams();
  std::shared_ptr<const RequestObserver> observer;
  {
    std::lock_guard lock(ObserverMutex());
    observer = Observer();
  }
  if (observer) (*observer)(kEventName, params);
}

RequestParams CgiMonitor::SuccessParams() {
  // A wall clock set back during the request wraps around, as the service expects.
  const uint64_t elapsed = static_cast<uint64_t>(WallClockMs() - start_ms_);
  const uint64_t count = g_request_counter.fetch_add(1);
  return {
      {"cgi_request_url", url_},
      {"cgi_request_method", method_},
      {"cgi_request_comsume", std::to_string(elapsed)},
      {"cgi_request_result", "0"},
      {"type", "1"},
      {"count", std::to_string(count)},
  };
}

RequestParams CgiMonitor::FailureParams(const HttpResponse& response) {
  auto params = SuccessParams();
  params["cgi_request_result"] = "-1";
  params["cgi_request_body"] = std::move(body_);
  params["cgi_request_http_code"] = std::to_string(response.http_code);
  params["cgi_request_error_code"] = std::to_string(response.error_code);
  params["cgi_request_response_body"] = response.body;
  params["cgi_request_response_header"] = response.header;
  return params;
}
