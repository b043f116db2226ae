#include "common/data/app_detail.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "foundation/bounded_json.h"
#include "foundation/http/curl_http.h"
#include "foundation/local_tables/config_table.h"
#include "foundation/local_tables/local_table_names.h"
#include "foundation/local_tables/table_file.h"
#include "foundation/strict_json.h"
#include "report/trovel_client.h"

namespace {

using nlohmann::json;

// The business the app-detail service bills the request to.
constexpr std::string_view kAppDetailBusinessId = "pc_kro";

// Answers of this process by package name (exact bytes); entries are never
// removed. Never destroyed: the window asks from a worker thread that may
// still run while the process exits.
struct AppDetailCache {
  std::mutex mutex;
  std::unordered_map<std::string, AppDetail> details;
};

AppDetailCache& Cache() {
  static AppDetailCache* const cache = new AppDetailCache;
  return *cache;
}

std::optional<AppDetail> ReadDetail(const json& value) {
  try {
    return value.get<AppDetail>();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void from_json(const json& value, AppDetail& detail) {
  detail.pkg_name = strict_json::String(value.at("pkg_name"));
  detail.app_name = strict_json::String(value.at("app_name"));
  detail.icon = strict_json::String(value.at("icon"));
  detail.downloader_icon = strict_json::String(value.at("downloader_icon"));
  detail.game_type = strict_json::Number<int32_t>(value.at("game_type"));
  detail.developer.reset();
  if (value.contains("developer")) detail.developer = strict_json::String(value.at("developer"));
}

void to_json(json& value, const AppDetail& detail) {
  value = {{"pkg_name", detail.pkg_name},
           {"app_name", detail.app_name},
           {"icon", detail.icon},
           {"downloader_icon", detail.downloader_icon},
           {"game_type", detail.game_type}};
  if (detail.developer) value["developer"] = *detail.developer;
}

std::string BuildAppDetailRequest(const std::string& package_name, const json& env_info) {
  return json{{"env_info", env_info}, {"pkg_name", package_name}}.dump();
}

std::string AppDetailCacheKey(const std::string& package_name) {
  return fmt::format(fmt::runtime(local_tables::kAppDetailCacheKey), package_name);
}

std::optional<AppDetail> GetAppDetail(const std::string& package_name, const std::string& url,
                                      const EnvInfoSource& env_info) {
  AppDetailCache& cache = Cache();
  {
    std::lock_guard lock(cache.mutex);
    const auto found = cache.details.find(package_name);
    if (found != cache.details.end()) return found->second;
  }

  std::string body;
  try {
    body = BuildAppDetailRequest(package_name, env_info());
  } catch (const json::exception&) {
    return std::nullopt;
  }
  const HttpResponse response = CurlPostJson(url, body, kAppDetailBusinessId);
  if (response.http_code >= 400 || response.error_code != 0 || response.body.empty()) return std::nullopt;

  std::optional<AppDetail> detail;
  try {
    json answer = ParseBoundedJsonOrThrow(response.body);
    // The non-const look-ups make what is missing a null value, which does
    // not read as a detail.
    detail = answer["data"]["apps"][package_name].get<AppDetail>();
  } catch (const json::exception&) {
  }

  config_table::ConfigTable table(ProductTableFile(local_tables::kConfigsFile), TrovelClient::TrovelDeviceId);
  const std::string key = AppDetailCacheKey(package_name);
  if (detail) {
    table.Set({key, json(*detail).dump(), false, {}});
    std::lock_guard lock(cache.mutex);
    cache.details.insert_or_assign(package_name, *detail);
    return detail;
  }
  const std::optional<config_table::ConfigRow> row = table.Get(key);
  if (!row) return std::nullopt;
  const std::optional<json> stored = ParseBoundedJson(row->value);
  return stored ? ReadDetail(*stored) : std::nullopt;
}
