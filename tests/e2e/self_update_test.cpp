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

// The lines of one of the runs that share a log: the run started from the
// downloaded installer, or the other one. A line starts with the time and
// "[thread.process]".
std::string LinesOfRun(const std::string& log, bool downloaded) {
  const std::string command_marker = "][Initialize]: [cmd]: ";
  std::string process;
  for (size_t at = log.find(command_marker); at != std::string::npos; at = log.find(command_marker, at + 1)) {
    const size_t line_end = log.find('\n', at);
    const bool from_download = log.substr(at, line_end - at).find("pellora_installer_") != std::string::npos;
    if (from_download != downloaded) continue;
    const size_t open = log.rfind('[', at);
    process = log.substr(log.find('.', open), at - log.find('.', open)) + "]";  // ".<process>]"
    break;
  }
  if (process.empty()) return {};
  std::string lines;
  for (size_t begin = 0; begin < log.size();) {
    size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(begin, end - begin);
    const size_t tag = line.find("][");
    if (tag != std::string::npos && line.substr(0, tag + 1).ends_with(process)) lines += line + "\n";
    begin = end + 1;
  }
  return lines;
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

// A resumed run took its saved task when it read its configuration; when a
// newer installer takes over, that installer resumes the task in its place.
// Here the newer installer is this build itself, as it ships, served as the
// update.
TEST_F(SelfUpdateRun, AResumedRunHandsItsTaskToTheNewInstaller) {
  const std::string installer = test_support::ReadFileBytes(e2e::ReleaseInstaller());
  ASSERT_FALSE(installer.empty());
  service_.Script("/new.exe", json::array({json{{"status", 200}, {"body_hex", HexEncode(installer)}}}));
  service_.Script(kPolicyPath, json::array({PolicyAnswer(service_.Url("update_https", "/new.exe"))}));
  const std::string param = R"({"app_id":"com.resumed","channel_id":3001,"install_mode":2})";
  e2e::SavedTask task(2, param, e2e::TaskFolderForm::kAdminOnly);
  if (!task.FolderHasAdminOnlyForm()) {
    GTEST_SKIP() << "the task folder does not keep its administrators-only access list (Wine keeps none), so the "
                    "installer rightly refuses it and no resume can be shown end to end here";
  }

  const InstallerRun run = RunInstaller(e2e::BuiltInstaller(), L"--auto-continue-install=1 --mode=2");

  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 0u);
  EXPECT_TRUE(Contains(run.log, "[Initialize]: self update, exit...\n")) << run.log;
  // Both runs write the same log: wait for the new installer's end too.
  const auto log_path = run.temp / L"Morvale" / L"Pellora" / L"pellora_install.log";
  const auto runs_ended = [&] {
    const std::string log = test_support::ReadFileBytes(log_path);
    size_t ends = 0;
    for (size_t at = log.find("log end\n"); at != std::string::npos; at = log.find("log end\n", at + 1)) ++ends;
    return ends;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (runs_ended() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string both = test_support::ReadFileBytes(log_path);
  ASSERT_EQ(runs_ended(), 2u) << both;
  // Both write at once: each line names its process after its thread.
  const std::string first = LinesOfRun(both, false);
  const std::string second = LinesOfRun(both, true);
  ASSERT_FALSE(first.empty()) << both;
  ASSERT_FALSE(second.empty()) << both;

  // The first run saved the task again, with its count, before it handed over.
  const auto first_steps = e2e::Reports(first, "auto_continue_install");
  ASSERT_EQ(first_steps.size(), 3u) << first;
  EXPECT_EQ(first_steps[0].value("action", ""), "3") << "read";
  EXPECT_EQ(first_steps[1].value("action", ""), "1") << "removed";
  EXPECT_EQ(first_steps[2].value("action", ""), "2") << "saved again";
  for (const auto& step : first_steps) EXPECT_EQ(step.value("count", ""), "2");

  // The new installer resumed it, and the task is gone after that one resume.
  EXPECT_TRUE(Contains(second, "--auto-continue-install=1 --mode=2 --disable-self-update")) << second;
  EXPECT_FALSE(Contains(second, "auto continue install but not find task info. abort!!")) << second;
  EXPECT_TRUE(Contains(second, "[InitInstallConfig]: install source: " + param + "\n")) << second;
  EXPECT_TRUE(Contains(second, "[Init]: set channel id: 3001\n"));
  EXPECT_TRUE(Contains(second, "[WinMain]: not install kro\n")) << "the resumed install runs";
  const auto second_steps = e2e::Reports(second, "auto_continue_install");
  ASSERT_EQ(second_steps.size(), 2u) << second;
  EXPECT_EQ(second_steps[0].value("count", ""), "2");
  EXPECT_FALSE(std::filesystem::exists(task.file())) << "each task drives one resume";
  EXPECT_FALSE(e2e::SavedTask::LogonEntryExists());
}
