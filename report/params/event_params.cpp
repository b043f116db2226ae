#include "report/params/event_params.h"

#include <objbase.h>

#include <atomic>
#include <cstdio>

#include "report/params/ini_paths.h"
#include "report/params/ini_values.h"
#include "report/params/utf8_check.h"
#include "report/utils/text_conversion.h"

namespace Trovel {
namespace {

// Counts the events prepared by this process, from 0.
std::atomic<int64_t> event_sequence{0};

}  // namespace

void MergeParams(ParamMap& target, const ParamMap& source, bool check) {
  for (const auto& [key, value] : source) target[key] = check ? CheckUtf8(value) : value;
}

std::string NewLogId() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return {};
  char text[40];
  std::snprintf(text, sizeof text, "%08lX-%04hX-%04hX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

void AddLibraryParams(ParamMap& params, const std::string& event_code, int64_t event_time_ms,
                      const std::string& device_id) {
  const std::string event_time = std::to_string(event_time_ms);
  params["event_time"] = event_time;
  params["event_code"] = event_code;
  params["seq"] = std::to_string(event_sequence.fetch_add(1));
  params["log_version"] = kLogVersion;
  params["log_id"] = NewLogId();
  params["report_count"] = "0";
  params["platform"] = kPlatform;
  params["A3"] = device_id;
  params["A34"] = event_time;
  params["A99"] = "Y";
  params["A100"] = WideToUtf8(GetNextLogId());
  params["A50"] = device_id;
  params["A67"] = WideToUtf8(GetProcessFileName());
  params["A88"] = WideToUtf8(GetSeqTime());
}

ParamMap BuildEventParams(const std::string& event_code, const ParamMap& params, int64_t event_time_ms,
                          const ParamMap& common_params, const param::ParamGetterMap& getters,
                          const std::string& device_id) {
  ParamMap result;
  MergeParams(result, params, true);
  MergeParams(result, common_params, false);
  AddLibraryParams(result, event_code, event_time_ms, device_id);
  for (const auto& [key, getter] : getters) {
    if (getter) result[key] = CheckUtf8(getter());
  }
  return result;
}

}  // namespace Trovel
