// The switch "api_debug_mode" sends the recall, app-detail and log-upload
// requests to the test host, where the product service of the local test
// services listens; without it they name their production hosts.
#include <gtest/gtest.h>

#include <fstream>

#include "common/feedback/diagnosis_upload.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "src/tool/feedback/server_data_requests.h"
#include "src/tool/update_service.h"
#include "tests/services/test_services.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

using nlohmann::json;
using test_services::Services;
using test_services::Session;

TEST(ServiceHosts, EachServiceHasItsProductionHostWithoutTheSwitch) {
  test_support::TestProduct product;
  EXPECT_EQ(ServiceUrl(update_service::kRecallHosts, update_service::kRecallPath),
            "https://pckro-recall.morvale.com/pckroopen/pckro_recall");
  EXPECT_EQ(ServiceUrl(update_service::kAppDetailHosts, update_service::kAppDetailPath),
            "https://pckro-api.morvale.com/pc_kro_client/pckro_get_app_detail");
  EXPECT_EQ(DiagnosisUploadUrl(ServiceUrl(update_service::kLogCollectionHosts, ""), "a/b.7z"),
            "https://pckro-log.morvale.com/upload/callback_log?remote_path=a/b.7z");
}

TEST(ServiceHosts, WithTheSwitchTheRequestsReachTheTestHost) {
  test_support::TestProduct product;
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, MultiInst::Instance().product_key(), L"api_debug_mode", 1);
  Session service(Services::kProduct);
  service.Script("/pckroopen/pckro_recall",
                 json::array({{{"status", 200},
                               {"body", R"({"queue":[{"items":[{"fieldS":{"content":"[{\"xv_number\":42}]"}}]}]})"}}}));
  const auto archive = test_support::MakeTempFolder(L"service-hosts") / L"PelloraDiagnosis-5.7z";
  std::ofstream(archive, std::ios::binary) << "7z";

  EXPECT_EQ(FetchXVGroupCfg("").xv_number, "42");
  EXPECT_FALSE(GetAppDetail("com.example.hosts").has_value()) << "the default answer names no app";
  EXPECT_TRUE(Upload("pellora/diagnosis/x/5.7z", archive.wstring(), ServiceUrl(update_service::kLogCollectionHosts, ""))
                  .success);

  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/pckroopen/pckro_recall");
  EXPECT_EQ(requests[1].target, "/pc_kro_client/pckro_get_app_detail");
  EXPECT_EQ(json::parse(requests[1].body)["env_info"].size(), 30u);
  EXPECT_EQ(requests[2].target, "/upload/callback_log?remote_path=pellora/diagnosis/x/5.7z");
  for (const auto& request : requests) EXPECT_EQ(request.listener, "update_https");
}
