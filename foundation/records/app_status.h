// The install progress record the installer sends to the SDK host (message
// 80001) and keeps, for lasting states only, in the install-states table where
// the product's other processes find each package's last state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct AppStatusProgressInfo {
  float percent = 0;
  uint64_t completed_length = 0;
  uint64_t total_length = 0;
  uint64_t download_speed = 0;
};

struct AppletReportInfo {
  std::optional<std::string> from_source;
  std::optional<std::string> tqgamead_id;
  std::optional<std::string> tqgamead_pos_id;
  std::optional<std::string> tqgamead_scene_id;
  std::optional<std::string> tqgamead_card_id;
  std::optional<int32_t> is_tqgamead;
  std::optional<std::string> appname;
};

struct AppStatus {
  std::string pkgname;
  std::string actualPkgname;
  std::string percent;
  std::string status;
  std::string completedLength;
  std::string totalLength;
  std::string downloadSpeed;
  bool engineProgress = false;
  std::optional<std::string> engine_name;
  std::optional<int32_t> gameType = 0;
  std::optional<bool> installing_market = false;
  std::optional<uint64_t> last_modify_utc_ms;
  std::optional<std::string> source;
  std::optional<int32_t> code;
  std::optional<int32_t> notify_source;
  std::optional<std::string> recommend_id;
  std::optional<AppStatusProgressInfo> progress_info;
  std::optional<bool> first_launch;
  std::optional<AppletReportInfo> applet_report_info;
  std::optional<std::string> from_source;
};

void to_json(nlohmann::json& json, const AppStatusProgressInfo& info);
void to_json(nlohmann::json& json, const AppletReportInfo& info);
void to_json(nlohmann::json& json, const AppStatus& status);

// The record as the install-states table keeps it ("Installed" or "paused"),
// or nothing for a transient status that is not kept.
std::optional<AppStatus> ToPersistedAppStatus(const AppStatus& status);

// Builds the installer's record for one status; `percent` 0 gives an empty
// percent text.
AppStatus BuildAppStatus(const std::string& status, bool download_only, const std::string& sdk_product,
                         const std::string& app_id, const std::string& recommend_id, float percent,
                         const std::string& completed, const std::string& total);
