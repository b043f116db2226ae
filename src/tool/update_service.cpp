#include "src/tool/update_service.h"

#include "foundation/multi_inst.h"

std::string ServiceUrl(const update_service::ServiceHosts& hosts, std::string_view path) {
  std::string url(MultiInst::Instance().IsApiDebugMode() ? hosts.test : hosts.production);
  url += path;
  return url;
}

std::string UpdateServiceUrl(std::string_view path) { return ServiceUrl(update_service::kUpdateHosts, path); }
