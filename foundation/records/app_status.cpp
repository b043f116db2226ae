/*
 * Turns app status records into JSON through nlohmann's to_json hooks and decides which status
 * words survive being persisted. Required fields always go out, and optional ones appear only when
 * set. ToPersistedAppStatus sorts a word into one of three lists: kept as it is, collapsed to
 * "Installed", or collapsed to "paused". Any other word drops the record. BuildAppStatus fills a
 * fresh record from download progress.
 */
#include "foundation/records/app_status.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace {

template <typename T>
void PutOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
  // An unset optional leaves the key out entirely rather than writing null.
  if (value) json[key] = *value;
}

constexpr std::array<std::string_view, 2> kKeptAsIs = {"Installed", "paused"};
constexpr std::array<std::string_view, 4> kKeptAsInstalled = {"NeedUpdate", "BeginLaunch", "CompleteLaunch",
                                                              "LaunchError"};
constexpr std::array<std::string_view, 9> kKeptAsPaused = {"BeginInstall", "InstallError",  "Installing",
                                                           "BeginUninstall", "UnInstalling", "UnInstallError",
                                                           "active",         "error",        "complete"};

// The comparison is exact and case-sensitive, so "installed" does not match "Installed".
template <size_t N>
bool IsOneOf(const std::string& word, const std::array<std::string_view, N>& words) {
  for (auto w : words) {
    if (word == w) return true;
  }
  return false;
}

}  // namespace

void to_json(nlohmann::json& json, const AppStatusProgressInfo& info) {
  // All four progress fields are always written, unlike the optional ones elsewhere.
  json = nlohmann::json{{"percent", info.percent},
                        {"completed_length", info.completed_length},
                        {"total_length", info.total_length},
                        {"download_speed", info.download_speed}};
}

void to_json(nlohmann::json& json, const AppletReportInfo& info) {
  // Starting from an empty object makes an info with nothing set serialise as {} rather than null.
  json = nlohmann::json::object();
  PutOptional(json, "from_source", info.from_source);
  PutOptional(json, "tqgamead_id", info.tqgamead_id);
  PutOptional(json, "tqgamead_pos_id", info.tqgamead_pos_id);
  PutOptional(json, "tqgamead_scene_id", info.tqgamead_scene_id);
  PutOptional(json, "tqgamead_card_id", info.tqgamead_card_id);
  PutOptional(json, "is_tqgamead", info.is_tqgamead);
  PutOptional(json, "appname", info.appname);
}

void to_json(nlohmann::json& json, const AppStatus& s) {
  json = nlohmann::json{{"pkgname", s.pkgname},
                        {"actualPkgname", s.actualPkgname},
                        {"percent", s.percent},
                        {"status", s.status},
                        {"completedLength", s.completedLength},
                        {"totalLength", s.totalLength},
                        {"downloadSpeed", s.downloadSpeed},
                        {"engineProgress", s.engineProgress}};
  PutOptional(json, "engine_name", s.engine_name);
  PutOptional(json, "gameType", s.gameType);
  PutOptional(json, "installing_market", s.installing_market);
  PutOptional(json, "last_modify_utc_ms", s.last_modify_utc_ms);
  PutOptional(json, "source", s.source);
  PutOptional(json, "code", s.code);
  PutOptional(json, "notify_source", s.notify_source);
  PutOptional(json, "recommend_id", s.recommend_id);
  // Nested records go through their own to_json overloads above.
  PutOptional(json, "progress_info", s.progress_info);
  PutOptional(json, "first_launch", s.first_launch);
  PutOptional(json, "applet_report_info", s.applet_report_info);
  PutOptional(json, "from_source", s.from_source);
}

std::optional<AppStatus> ToPersistedAppStatus(const AppStatus& status) {
  AppStatus kept = status;
  // For example, "Installing" is stored as "paused" and "LaunchError" as "Installed". A word in no
  // list, including a differently cased one, gives no record to persist.
  if (IsOneOf(status.status, kKeptAsIs)) return kept;
  if (IsOneOf(status.status, kKeptAsInstalled)) {
    kept.status = "Installed";
    return kept;
  }
  if (IsOneOf(status.status, kKeptAsPaused)) {
    kept.status = "paused";
    return kept;
  }
  return std::nullopt;
}

AppStatus BuildAppStatus(const std::string& status, bool download_only, const std::string& sdk_product,
                         const std::string& app_id, const std::string& recommend_id, float percent,
                         const std::string& completed, const std::string& total) {
  AppStatus record;
  // A download-only record is named after the SDK product, so product "x" gives
  // "com.pckrosdk.install.x"; any other record uses the app id.
  record.pkgname = download_only ? fmt::format("com.pckrosdk.install.{}", sdk_product) : app_id;
  record.source = sdk_product;
  record.status = status;
  record.completedLength = completed;
  record.totalLength = total;
  // A percent of 0 becomes an empty string. Anything else is printed with six decimals, so 42.5
  // becomes "42.500000".
  record.percent = percent == 0 ? std::string() : fmt::format("{:f}", static_cast<double>(percent));
  record.installing_market = true;
  record.notify_source = 2;
  record.recommend_id = recommend_id;
  return record;
}
