#include "report/trovel_client.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <vector>

#include "report/cipher/openssl_start.h"
#include "report/log/log_record.h"
#include "report/log/logger.h"
#include "report/params/event_params.h"
#include "report/params/ini_paths.h"
#include "report/params/utf8_check.h"
#include "report/request/trovel_request.h"
#include "report/transport/report_gate.h"
#include "report/transport_mgr.h"
#include "report/utils/device_id.h"
#include "report/utils/user_files_scope.h"
#include "report/utils/wall_clock.h"

namespace {

using Trovel::kLogError;
using Trovel::kLogInfo;

// The application key of a debug configuration: its events go apart.
constexpr char kDebugAppKey[] = "QAVIEWMARKER0042";
constexpr char kDeviceIdKey[] = "A3";
// The log shows no more of the device identifier, which is also a cipher
// key of stored values.
constexpr size_t kShownDeviceIdChars = 4;
// Reports made before the set-up that wait for it; later ones are dropped.
constexpr size_t kWaitingReportLimit = 1000;

// A report made before the set-up: packed once the set-up has handed the
// library its user-files scope, so that the device identifier it carries is
// the one the whole run carries.
struct WaitingReport {
  std::string event_code;
  Trovel::ParamMap params;
  int64_t event_time = 0;
  Trovel::RequestPriority priority{};
};

struct BeforeSetUp {
  std::mutex mutex;
  bool set_up = false;
  std::vector<WaitingReport> waiting;
};

// Lives to the end of the process, as the other shared state.
BeforeSetUp& Waiting() {
  static auto* waiting = new BeforeSetUp;
  return *waiting;
}

// False once the set-up has run: the caller packs the report itself.
bool WaitForSetUp(const std::string& event_code, const Trovel::ParamMap& params, int64_t event_time,
                  Trovel::RequestPriority priority) {
  BeforeSetUp& before = Waiting();
  std::lock_guard lock(before.mutex);
  if (before.set_up) return false;
  if (before.waiting.size() < kWaitingReportLimit) {
    before.waiting.push_back({event_code, params, event_time, priority});
  } else {
    TROVEL_LOG(kLogError) << "report before the set-up dropped, too many wait. event_code: " << event_code;
  }
  return true;
}

std::vector<WaitingReport> EndWaiting() {
  BeforeSetUp& before = Waiting();
  std::lock_guard lock(before.mutex);
  before.set_up = true;
  return std::move(before.waiting);
}

// The shared parameters live to the end of the process: a thread that the
// product leaves running at exit may still report while statics are destroyed.
Trovel::ParamMap& CommonParams() {
  static auto* params = new Trovel::ParamMap;
  return *params;
}

param::ParamGetterMap& Getters() {
  static auto* getters = new param::ParamGetterMap;
  return *getters;
}

}  // namespace

const std::string& TrovelClient::TrovelDeviceId() {
  static auto* device_id = new std::string;
  ZRMacID::InitDeviceIdOnce(*device_id);
  return *device_id;
}

void TrovelClient::InitSDK(const TrovelConfig& config) {
  Trovel::StartOpenSsl();
  TrovelConfig& library_config = Trovel::LibraryConfig();
  if (&config != &library_config) library_config = config;
  // First, so that every piece of work on the library's files from here on
  // (the log, the INI files, the store, the device profile) runs inside it.
  Trovel::SetUserFilesScope(library_config.user_files_scope);
  if (library_config.debug) {
    library_config.app_key = kDebugAppKey;
    Trovel::StartLibraryLog();
  } else {
    Trovel::SetLogSwitch(false);
  }
  Trovel::GetTrovelConfigIniPath();
  Trovel::GetTvConfigIniPath();
  TransportMgr::Instance().Start();
  TROVEL_LOG(kLogInfo) << "sdk init debug:" << (library_config.debug ? "true" : "false")
                       << ", db path:" << library_config.db_path;
  // The first device identifier is asked for here, inside the scope.
  for (const WaitingReport& report : EndWaiting()) {
    PackAndHandOver(report.event_code, report.params, report.event_time, report.priority);
  }
}

void TrovelClient::Report(const std::string& event_code, const Trovel::ParamMap& params,
                          Trovel::RequestPriority priority) {
  // After the stop a report does nothing at all: the process may be ending.
  const Trovel::ReportPass pass;
  if (!pass.entered()) return;
  try {
    const int64_t event_time = WallClockMilliseconds();
    if (WaitForSetUp(event_code, params, event_time, priority)) return;
    PackAndHandOver(event_code, params, event_time, priority);
  } catch (const std::exception& error) {
    // Memory that runs out: the event is dropped.
    TROVEL_LOG(kLogError) << "Report failed. event_code: " << event_code << ", " << error.what();
  }
}

void TrovelClient::PackAndHandOver(const std::string& event_code, const Trovel::ParamMap& params, int64_t event_time,
                                   Trovel::RequestPriority priority) {
  try {
    const Trovel::ParamMap full = PrepareParams(event_code, params, event_time);
    std::shared_ptr<Trovel::TrovelRequest> request = Trovel::MakeTrovelRequest(event_code, full);
    if (request->packed_data.empty()) {
      TROVEL_LOG(kLogError) << "MakeTrovelRequest FAILED. event_code: " << event_code;
      return;
    }
    request->priority = priority;
    request->event_time = event_time;
    TransportMgr::Instance().AddNewRequest(std::move(request));
  } catch (const std::exception& error) {
    // A getter that throws, or memory that runs out: the event is dropped.
    TROVEL_LOG(kLogError) << "Report failed. event_code: " << event_code << ", " << error.what();
  } catch (...) {
    TROVEL_LOG(kLogError) << "Report failed. event_code: " << event_code;
  }
}

void TrovelClient::UninitSDK() { TransportMgr::Instance().Stop(); }

const param::ParamGetterMap& TrovelClient::common_param_getters() { return Getters(); }

const Trovel::ParamMap& TrovelClient::common_params() { return CommonParams(); }

const TrovelConfig& TrovelClient::config() { return Trovel::LibraryConfig(); }

void TrovelClient::set_common_param_getters(const param::ParamGetterMap& getters) { Getters() = getters; }

void TrovelClient::set_common_params(const Trovel::ParamMap& params) {
  Trovel::ParamMap& common = CommonParams();
  Trovel::MergeParams(common, params, true);
  if (!common.contains(kDeviceIdKey)) common[kDeviceIdKey] = TrovelDeviceId();
  TROVEL_LOG(kLogInfo) << "Live Debug Device Id: " << common[kDeviceIdKey].substr(0, kShownDeviceIdChars);
}

Trovel::ParamMap TrovelClient::PrepareParams(const std::string& event_code, const Trovel::ParamMap& params,
                                             int64_t event_time_ms) {
  return Trovel::BuildEventParams(event_code, params, event_time_ms, CommonParams(), Getters(), TrovelDeviceId());
}
