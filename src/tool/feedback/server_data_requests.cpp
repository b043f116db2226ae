#include "src/tool/feedback/server_data_requests.h"

#include <nlohmann/json.hpp>

#include "src/tool/env_info.h"
#include "src/tool/update_service.h"

XVGroupCfg FetchXVGroupCfg(const std::string& scene) {
  return FetchXVGroupCfg(scene, ServiceUrl(update_service::kRecallHosts, update_service::kRecallPath));
}

std::optional<AppDetail> GetAppDetail(const std::string& package_name) {
  return GetAppDetail(package_name, ServiceUrl(update_service::kAppDetailHosts, update_service::kAppDetailPath),
                      [] { return nlohmann::json(GetEnvInfo()); });
}
