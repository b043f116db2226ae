// The switch "api_debug_mode" sends the recall, app-detail and log-upload
// requests to the test host, where the product service of the local test
// services listens; without it they name their production hosts.
#include <gtest/gtest.h>

#include <fstream>

#include "common/feedback/diagnosis_upload.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/places/temp_folders.h"
#include "kits/archive/extract.h"
#include "kits/archive/tests/test_plugin.h"
#include "src/tool/feedback/feedback_actions.h"
#include "src/tool/install_resources.h"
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

// The diagnosis thread's whole work: the archive collected (the plug-in
// written for it, as no install has run) and uploaded under its remote path.
TEST(ServiceHosts, ADiagnosisIsCollectedAndUploadedToTheTestHost) {
  test_support::TestProduct product;
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, MultiInst::Instance().product_key(), L"api_debug_mode", 1);
  const auto temp = test_support::MakeTempFolder(L"service-hosts-temp");
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  std::ofstream(std::filesystem::path(GetTempProductDir(0)) / L"pellora_install.log", std::ios::binary)
      << "the installer's log";
  Session service(Services::kProduct);
  const std::string remote_path = "pellora/diagnosis/2025/06/03/device/42.7z";
  const std::wstring archive = GetTempProductDir(0) + L"PelloraDiagnosis-42.7z";

  DiagnosisTask({remote_path, archive});

  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/upload/callback_log?remote_path=" + remote_path);
  ASSERT_TRUE(requests[0].parts.has_value());
  ASSERT_EQ(requests[0].parts->size(), 3u);
  const std::string& uploaded = requests[0].parts->at(2).data;
  // In its own folder, named after it, which only administrators may change.
  const std::wstring packed = GetTempProductDir(0) + L"PelloraDiagnosis-42\\PelloraDiagnosis-42.7z";
  std::ifstream kept(std::filesystem::path(packed), std::ios::binary);
  const std::string on_disk((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(uploaded == on_disk) << "the archive stays after its upload";
  EXPECT_TRUE(std::filesystem::exists(InstallResourcesFolder() + L"\\PelloraDiagnosis\\7za.dll"));

  const auto out = test_support::MakeTempFolder(L"service-hosts-out");
  ASSERT_TRUE(archive::Extract(archive::testing_support::SharedPlugin(), packed, out).ok());
  const auto tree = archive::testing_support::ReadTree(out);
  EXPECT_TRUE(tree.contains(L"diagnosis.log"));
  ASSERT_TRUE(tree.contains(L"[temp-install]pellora_install.log"));
  EXPECT_EQ(tree.at(L"[temp-install]pellora_install.log"), "the installer's log");
}
