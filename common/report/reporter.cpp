#include "reporter.h"

#include <nlohmann/json.hpp>

#include "logger.h"

namespace pellora_report {

Reporter& Reporter::Instance() {
  static Reporter instance;
  return instance;
}

void Reporter::Report(std::string_view event, const ReportParams& params) {
  const std::string name(event);
  {
    std::lock_guard lock(sink_mutex_);
    if (sink_) sink_(name, params);
  }
  nlohmann::json object(params);
  Log("[report] {} {}", name, object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Reporter::SetSinkForTesting(Sink sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

}  // namespace pellora_report
