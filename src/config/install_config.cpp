#include "src/config/install_config.h"

#include "foundation/strict_json.h"

namespace {

using json = nlohmann::json;

// Unsigned fields and the enumerations take any JSON number, a fraction cut
// off; the flag-like fields also take true and false.
template <typename T>
void ReadNumber(const json& j, std::optional<T>& field, bool booleans_allowed) {
  field = booleans_allowed && j.is_boolean() ? static_cast<T>(j.get<bool>()) : strict_json::Number<T>(j);
}

void ReadText(const json& j, std::optional<std::string>& field) { field = strict_json::String(j); }

void ReadCount(const json& j, std::optional<uint64_t>& field) { field = strict_json::Number<uint64_t>(j); }

}  // namespace

void from_json(const json& j, InstallConfig& c) {
  if (!j.is_object()) return;
  auto with = [&](const char* key, auto&& read) {
    if (const auto found = j.find(key); found != j.end()) read(*found);
  };
  with("channel_id", [&](const json& v) { ReadCount(v, c.channel_id); });
  with("build_id", [&](const json& v) { ReadCount(v, c.build_id); });
  with("source_trace", [&](const json& v) { ReadText(v, c.source_trace); });
  with("version", [&](const json& v) { ReadText(v, c.version); });
  with("client_type", [&](const json& v) { ReadNumber(v, c.client_type, false); });
  with("pellora_main_version", [&](const json& v) { ReadText(v, c.pellora_main_version); });
  with("app_type", [&](const json& v) { ReadNumber(v, c.app_type, false); });
  with("app_id", [&](const json& v) { ReadText(v, c.app_id); });
  with("display_name", [&](const json& v) { ReadText(v, c.display_name); });
  with("auto_start_market", [&](const json& v) { ReadNumber(v, c.auto_start_market, true); });
  with("create_desktop_link", [&](const json& v) { ReadNumber(v, c.create_desktop_link, true); });
  with("create_start_menu_link", [&](const json& v) { ReadNumber(v, c.create_start_menu_link, true); });
  with("client_pseudo_protocol", [&](const json& v) { ReadText(v, c.client_pseudo_protocol); });
  with("carousel_image_url", [&](const json& v) { c.carousel_image_url = v.get<std::vector<std::string>>(); });
  with("install_mode", [&](const json& v) { ReadNumber(v, c.install_mode, false); });
  with("pullup_type", [&](const json& v) { ReadNumber(v, c.pullup_type, false); });
  with("app_pullup_type", [&](const json& v) { ReadNumber(v, c.app_pullup_type, false); });
  with("install_priority", [&](const json& v) { ReadNumber(v, c.install_priority, false); });
  with("report_info", [&](const json& v) { c.report_info = v; });
  with("ctrl_code", [&](const json& v) { ReadNumber(v, c.ctrl_code, true); });
}

void to_json(json& j, const InstallConfig& c) {
  j = json::object();
  auto put = [&](const char* key, const auto& field) {
    if (field) j[key] = *field;
  };
  put("channel_id", c.channel_id);
  put("build_id", c.build_id);
  put("source_trace", c.source_trace);
  put("version", c.version);
  put("client_type", c.client_type);
  put("pellora_main_version", c.pellora_main_version);
  put("app_type", c.app_type);
  put("app_id", c.app_id);
  put("display_name", c.display_name);
  put("auto_start_market", c.auto_start_market);
  put("create_desktop_link", c.create_desktop_link);
  put("create_start_menu_link", c.create_start_menu_link);
  put("client_pseudo_protocol", c.client_pseudo_protocol);
  put("carousel_image_url", c.carousel_image_url);
  put("install_mode", c.install_mode);
  put("pullup_type", c.pullup_type);
  put("app_pullup_type", c.app_pullup_type);
  put("install_priority", c.install_priority);
  put("report_info", c.report_info);
  put("ctrl_code", c.ctrl_code);
}
