#include "src/events/install_events.h"

#include "src/config/global_config.h"
#include "src/config/installed_state.h"

namespace {

using pellora_report::ReportParams;

std::string Flag(uint32_t flags, uint32_t bit) { return (flags & bit) ? "1" : "0"; }

void Send(const char* event, ReportParams& params) {
  FillCommonReportParams(params);
  pellora_report::Reporter::Instance().Report(event, params);
}

// Failures before the components are installed count against the download.
const char* StageEvent(int32_t stage) {
  return (stage >= 2 && stage <= 4) ? "installer_download_complete" : "installer_install_complete";
}

}  // namespace

void FillCommonReportParams(ReportParams& params) {
  const GlobalConfig& g = *GConfig;
  const InstallConfig& c = g.install_config;
  params["appid"] = c.app_id.value_or("");
  params["apptype"] = std::to_string(static_cast<uint32_t>(c.app_type.value_or(0)));
  params["channel_id"] = std::to_string(c.channel_id.value_or(0));
  params["build_id"] = std::to_string(c.build_id.value_or(0));
  params["installer_version"] = c.version.value_or("");
  params["from_source"] = g.install_json_copy;
  params["new_install"] = IsProductInstalled() ? "0" : "1";
  params["exp_id"] = GetExperimentId();
  params["sdk_product"] = g.sdk_product;
  params["engine_type"] = std::to_string(static_cast<uint32_t>(g.engine_type));
  params["brand_code"] = "0";
  params["disk_strategy"] = std::to_string(g.disk_strategy);
  params["is_relate_engine"] = Flag(g.flags, kFlagRelateEngine);
  params["is_request_envtest"] = Flag(g.flags, kFlagRequestEnvTest);
  params["is_show_progress"] = Flag(g.flags, kFlagShowProgress);
  params["from"] = std::to_string(g.from);
}

void ReportError(ReportParams params) {
  GlobalConfig& g = *GConfig;
  params["page_id"] = g.install_ui == 1 ? "popup_sdk_install" : "popup_install";
  params["card_id"] = "installing_card";
  params["error_code"] = std::to_string(g.exit_code.Get());
  {
    // The job may still be writing them (an exit that gave up waiting).
    std::lock_guard lock(g.failure_mutex);
    params["current_component"] = g.current_component;
    for (int i = 0; i < 4; ++i) params["detail_code_" + std::to_string(i)] = std::to_string(g.detail_codes[i]);
    params["error_message"] = g.error_message;
    params["error_message_1"] = g.error_message_1;
    params["error_message_2"] = g.error_message_2;
  }
  params["duration_time"] = std::to_string(g.install_duration.count() / 10000);
  Send("dt_error", params);
}

void ReportDownloadComplete(int64_t duration_ms) {
  ReportParams params{{"error_code", std::to_string(GConfig->exit_code.Get())},
                      {"result", "0"},
                      {"duration", std::to_string(duration_ms)}};
  Send("installer_download_complete", params);
}

void ReportInstallComplete(int64_t duration_ms) {
  ReportParams params{{"error_code", std::to_string(GConfig->exit_code.Get())},
                      {"result", "0"},
                      {"duration", std::to_string(duration_ms)}};
  Send("installer_install_complete", params);
}

void ReportStageError(int32_t stage) {
  ReportParams params{{"error_code", std::to_string(GConfig->exit_code.Get())}, {"result", "-1"}};
  Send(StageEvent(stage), params);
}

void ReportStageCancel(int32_t stage) {
  ReportParams params{{"error_code", std::to_string(GConfig->exit_code.Get())}, {"result", "-2"}};
  Send(StageEvent(stage), params);
}

void ReportLaunchStore(bool ok, const std::string& protocol) {
  ReportParams params{{"result", ok ? "1" : "0"}, {"protocol", protocol}};
  Send("installer_launch_store", params);
}

void ReportEngineInstallFailed(const std::string& message) {
  ReportParams params;
  FillCommonReportParams(params);
  params["msg"] = message;
  pellora_report::Reporter::Instance().Report("engine_install_failed", params);
}

void ReportInstallerStage(int32_t state, bool begin, int32_t type, int64_t duration_ms) {
  ReportParams params{{"state", std::to_string(state)},
                      {"begin", begin ? "1" : "0"},
                      {"type", std::to_string(type)},
                      {"duration", std::to_string(duration_ms)}};
  Send("installer_stage", params);
}

void ReportInstallerUpdate(int32_t update_step, bool ok) {
  ReportParams params{{"update_step", std::to_string(update_step)}, {"result", ok ? "1" : "0"}};
  Send("installer_update", params);
}
