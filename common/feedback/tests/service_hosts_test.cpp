// The switch "api_debug_mode" sends the recall, app-detail and log-upload
// requests to the test host, where the product service of the local test
// services listens; without it they name their production hosts.
#include <gtest/gtest.h>

#include <fstream>

#include "app_detail.h"
#include "diagnosis_upload.h"
#include "multi_inst.h"
#include "process_runner.h"
#include "registry.h"
#include "support_group.h"
#include "test_product.h"
#include "test_services.h"
#include "tool/update_service.h"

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
  RegWriteQword(HKEY_CURRENT_USER, MultiInst::Instance().product_key(), L"api_debug_mode", 1);
  Session service(Services::kProduct);
  service.Script("/pckroopen/pckro_recall",
                 json::array({{{"status", 200},
                               {"body", R"({"queue":[{"items":[{"fieldS":{"content":"[{\"xv_number\":42}]"}}]}]})"}}}));
  const auto archive = test_support::MakeTempFolder(L"service-hosts") / L"PelloraDiagnosis-5.7z";
  std::ofstream(archive, std::ios::binary) << "7z";

  EXPECT_EQ(FetchXVGroupCfg("").xv_number, "42");
  EXPECT_FALSE(GetAppDetail("com.example.hosts").has_value()) << "the default answer names no app";
  EXPECT_TRUE(Upload("pellora/diagnosis/x/5.7z", archive.wstring()).success);

  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/pckroopen/pckro_recall");
  EXPECT_EQ(requests[1].target, "/pc_kro_client/pckro_get_app_detail");
  EXPECT_EQ(requests[2].target, "/upload/callback_log?remote_path=pellora/diagnosis/x/5.7z");
  for (const auto& request : requests) EXPECT_EQ(request.listener, "update_https");
}
