// The switch "api_debug_mode" sends the installer's own requests to the test
// host, where the product service of the local test services listens on its
// fixed port; without it they name the production host.
#include <gtest/gtest.h>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "src/config/global_config.h"
#include "src/tool/self_update.h"
#include "src/tool/update_fetcher.h"
#include "src/tool/update_service.h"
#include "tests/services/test_services.h"
#include "tests/support/test_product.h"

using nlohmann::json;
using test_services::Services;
using test_services::Session;

namespace {

json Answer(const std::string& body) { return {{"status", 200}, {"body", body}}; }

void SetApiDebugMode(HKEY root, int64_t value) {
  RegWriteQword(root, RegView::k64, MultiInst::Instance().product_key(), L"api_debug_mode", value);
}

}  // namespace

TEST(UpdateServiceHost, TheSwitchChoosesTheHostAndKeepsThePath) {
  test_support::TestProduct product;
  EXPECT_EQ(UpdateServiceUrl("/v3/pckro_client_update"), "https://pckro-api.morvale.com/v3/pckro_client_update");

  SetApiDebugMode(HKEY_LOCAL_MACHINE, 1);
  const std::string test_url = UpdateServiceUrl("/v3/pckro_client_update");
  EXPECT_EQ(test_url, test_services::BaseUrl("update_https", Services::kProduct) + "/v3/pckro_client_update")
      << "the product service listens where the test host points";

  SetApiDebugMode(HKEY_LOCAL_MACHINE, 0);
  SetApiDebugMode(HKEY_CURRENT_USER, 1);
  EXPECT_EQ(UpdateServiceUrl("/x"), test_services::BaseUrl("update_https", Services::kProduct) + "/x");
}

TEST(UpdateServiceHost, TheInstallersRequestsReachTheTestHost) {
  test_support::TestProduct product;
  SetApiDebugMode(HKEY_CURRENT_USER, 1);
  Session service(Services::kProduct);
  service.Script("/v3/pckro_client_update",
                 json::array({Answer(R"({"code":0,"data":{"version":"2.0","components":[{"size":1,"type":1,)"
                                     R"("name":"KroStore","url":"https://x/a.7z","md5":"ab","version":"2"}]}})")}));
  service.Script("/cb_gju/pckro_get_downloader_policy",
                 json::array({Answer(R"({"msg":"SUCCESS","data":{"need_update":1,"policy_id":1,"supply_id":1,)"
                                     R"("download_url":"https://127.0.0.1/i.exe"}})")}));
  const auto info = RequestClientUpdateInfo().info;
  const bool update = IsNeedSelfUpdate();

  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->version, "2.0");
  EXPECT_TRUE(update);
  EXPECT_EQ(SelfUpdateDownloadUrl, "https://127.0.0.1/i.exe");
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v3/pckro_client_update");
  EXPECT_EQ(requests[0].target, "/v3/pckro_client_update");
  EXPECT_EQ(requests[0].listener, "update_https");
  EXPECT_EQ(requests[1].path, "/cb_gju/pckro_get_downloader_policy");
  EXPECT_EQ(requests[1].HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"cb_gju"});
}

TEST(UpdateServiceHost, TheDefaultAnswersOfferNoUpdateAndAnEmptyList) {
  test_support::TestProduct product;
  SetApiDebugMode(HKEY_CURRENT_USER, 1);
  Session service(Services::kProduct);
  EXPECT_FALSE(IsNeedSelfUpdate());
  const ComponentListAnswer answer = RequestClientUpdateInfo();
  EXPECT_FALSE(answer.info.has_value());
  EXPECT_EQ(answer.failure.code, kInstComponentsInvalid);
  EXPECT_EQ(service.Requests().size(), 2u);
}
