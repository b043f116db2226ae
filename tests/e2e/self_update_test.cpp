// The self-update of the built installer against the local update service:
// with "api_debug_mode" on, the installer asks the product service on its
// fixed port, downloads a stub new installer and hands over to it, or goes on
// with its own start-up when there is nothing to run.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "tests/e2e/installer_run.h"
#include "tests/services/test_services.h"
#include "tests/support/process_runner.h"

using e2e::ApiDebugMode;
using e2e::Contains;
using e2e::InstallerRun;
using e2e::RunInstaller;
using nlohmann::json;
using test_services::Services;
using test_services::Session;

namespace {

constexpr char kPolicyPath[] = "/cb_gju/pckro_get_downloader_policy";

json PolicyAnswer(const std::string& download_url) {
  const json data{{"need_update", 1}, {"policy_id", 11}, {"supply_id", 12}, {"download_url", download_url}};
  return {{"status", 200}, {"body", json{{"msg", "SUCCESS"}, {"data", data}}.dump()}};
}

// The "installer_update" reports of a run's log, in order.
std::vector<json> UpdateReports(const std::string& log) {
  std::vector<json> reports;
  const std::string marker = "[report] installer_update ";
  for (size_t at = 0; (at = log.find(marker, at)) != std::string::npos;) {
    at += marker.size();
    reports.push_back(json::parse(log.substr(at, log.find('\n', at) - at)));
  }
  return reports;
}

std::vector<std::wstring> Arguments(const std::wstring& command_line) {
  int count = 0;
  HLOCAL memory = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> arguments;
  auto* argv = static_cast<wchar_t**>(memory);
  for (int i = 1; argv && i < count; ++i) arguments.emplace_back(argv[i]);
  LocalFree(memory);
  return arguments;
}

// Waits for the stub's record of its command line in the folder it was started from.
std::filesystem::path WaitForStubRecord(const std::filesystem::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
      if (entry.path().extension() == L".cmdline") return entry.path();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

class SelfUpdateRun : public testing::Test {
 protected:
  ApiDebugMode debug_mode_;
  // Answers the installer's requests and serves the downloads too.
  Session service_{Services::kProduct};
};

}  // namespace

TEST_F(SelfUpdateRun, HandsOverToTheNewInstallerWithThisRunsOptions) {
  const std::string stub = test_support::ReadFileBytes(test_support::ExeFolder() / L"stub_installer.exe");
  ASSERT_FALSE(stub.empty());
  service_.Script("/stub.exe", json::array({json{{"status", 200}, {"body_hex", HexEncode(stub)}}}));
  service_.Script(kPolicyPath, json::array({PolicyAnswer(service_.Url("update_https", "/stub.exe"))}));

  const InstallerRun run = RunInstaller(e2e::ConfiguredInstaller(L"channel_3000"),
                                        L"--mode=2 --force-channel=4000 --from-source \"{\\\"k\\\":\\\"v w\\\"}\"");

  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 0u);
  EXPECT_TRUE(Contains(run.log, "[Initialize]: self update, exit...\n")) << run.log;
  EXPECT_FALSE(Contains(run.log, "not install kro")) << "the front-end never ran";
  EXPECT_TRUE(Contains(run.log, "log end\n"));
  const auto reports = UpdateReports(run.log);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["update_step"], "0");
  EXPECT_EQ(reports[0]["result"], "1");
  EXPECT_EQ(reports[1]["update_step"], "1");
  EXPECT_EQ(reports[1]["result"], "1");
  EXPECT_EQ(reports[1]["channel_id"], "4000") << "with the common install parameters";

  // The new installer lies in the administrators-only folder "self-update".
  const auto record = WaitForStubRecord(run.temp / L"Morvale" / L"Pellora" / L"self-update");
  ASSERT_FALSE(record.empty()) << "the new installer was started";
  const std::wstring name = record.stem().wstring();
  EXPECT_EQ(name.rfind(L"pellora_installer_", 0), 0u) << WideToUtf8(name);
  EXPECT_EQ(test_support::ReadFileBytes(record.parent_path() / name), stub);
  const std::vector<std::wstring> expected = {L"--mode=2", L"--force-channel=4000", L"--from-source",
                                              L"{\"k\":\"v w\"}", L"--disable-self-update", L"1"};
  EXPECT_EQ(Arguments(Utf8ToWide(test_support::ReadFileBytes(record))), expected);

  const auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kPolicyPath);
  EXPECT_EQ(requests[1].path, "/stub.exe");
  EXPECT_EQ(requests[0].HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"cb_gju"});
  EXPECT_TRUE(requests[0].HeaderValues("Content-Type").empty());
  const json body = json::parse(requests[0].body);
  EXPECT_EQ(body["env_info"].size(), 30u);
  EXPECT_EQ(body["env_info"]["media_channel"], "4000") << "the channel the start-up recorded";
  EXPECT_TRUE(Contains(body["report_data"].get<std::string>(), R"("channel_id":3000)")) << body.dump();
  EXPECT_EQ(body["version"], "1.0.0.0");
}

TEST_F(SelfUpdateRun, AFailedDownloadIsReportedAndTheStartUpGoesOn) {
  service_.Script("/stub.exe", json::array({json{{"status", 404}}}));
  service_.Script(kPolicyPath, json::array({PolicyAnswer(service_.Url("update_https", "/stub.exe"))}));

  const InstallerRun run = RunInstaller(e2e::BuiltInstaller(), L"--mode=2");

  ASSERT_TRUE(run.result.finished);
  EXPECT_TRUE(Contains(run.log, "[Update]: http download fail, error_code: 0, http_code: 404\n")) << run.log;
  EXPECT_TRUE(Contains(run.log, "not install kro"));
  const auto reports = UpdateReports(run.log);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["result"], "1");
  EXPECT_EQ(reports[1]["update_step"], "1");
  EXPECT_EQ(reports[1]["result"], "0");
  const auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].path, "/stub.exe");
  EXPECT_EQ(requests[2].path, "/stub.exe") << "libcurl, then WinHTTP";
  EXPECT_EQ(requests[3].path, "/v3/pckro_client_update") << "then the install job asks for its components";
}

TEST_F(SelfUpdateRun, DisableSelfUpdateSkipsTheCheck) {
  service_.Script(kPolicyPath, json::array({PolicyAnswer("https://127.0.0.1/never.exe")}));

  const InstallerRun run = RunInstaller(e2e::BuiltInstaller(), L"--mode=2 --disable-self-update=7");

  ASSERT_TRUE(run.result.finished);
  EXPECT_TRUE(Contains(run.log, "not install kro")) << run.log;
  EXPECT_TRUE(UpdateReports(run.log).empty());
  for (const auto& request : service_.Requests()) EXPECT_NE(request.path, kPolicyPath);
}

TEST_F(SelfUpdateRun, ASilentServiceOnlyDelaysTheStartUp) {
  service_.Script(kPolicyPath, json::array({json{{"stall", true}}}));

  const InstallerRun run = RunInstaller(e2e::BuiltInstaller(), L"--mode=2", 120000);

  ASSERT_TRUE(run.result.finished);
  EXPECT_TRUE(Contains(run.log, "[IsNeedSelfUpdate]: http request fail, error_code: ")) << run.log;
  EXPECT_TRUE(Contains(run.log, "not install kro"));
  EXPECT_TRUE(UpdateReports(run.log).empty());
}
