#include "src/tool/update_service.h"

#include "foundation/multi_inst.h"

std::string UpdateServiceUrl(std::string_view path) {
  const std::string_view base =
      MultiInst::Instance().IsApiDebugMode() ? update_service::kTestBaseUrl : update_service::kProductionBaseUrl;
  std::string url(base);
  url += path;
  return url;
}
