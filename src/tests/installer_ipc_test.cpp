// The installer's messages between processes: the independent peer stops a
// running silent installer over its channel, and, playing the SDK host,
// receives the app statuses of an install in both namespaces.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "foundation/local_tables/install_states.h"
#include "foundation/multi_inst.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_querier.h"
#include "tests/support/ipc_peer.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs silent_installer_host.exe in a fresh temp folder that also serves as TMP and TEMP, passing
// the script, product, app id, source, ready file, download-only flag, pause length and channel
// through environment variables. The app id carries the process id so that statuses from other
// processes' installers can be skipped.
struct HostRun {
  fs::path temp = test_support::MakeTempFolder(L"installer-host");
  std::wstring app_id = L"com.test.host." + std::to_wstring(GetCurrentProcessId());
  std::wstring source = L"HostSdk";
  std::wstring pause_ms;  // how long the job's pause takes; empty: at once
  // Its own channel: other tests' installers, of the default channel, run
  // meanwhile and would obey a stop of theirs.
  uint64_t channel_id = 5'000'000 + GetCurrentProcessId();

  // Blocks until the child ends or hits the 60000 limit given to RunChild, so tests call it on a
  // thread of their own when they must talk to the child meanwhile.
  test_support::ChildResult Run(const std::wstring& script, bool download_only = false) {
    const auto host = test_support::ExeFolder() / L"silent_installer_host.exe";
    return test_support::RunChild(L"\"" + host.wstring() + L"\"",
                                  {{L"TMP", temp.wstring()},
                                   {L"TEMP", temp.wstring()},
                                   {L"PELLORA_HOST_SCRIPT", script},
                                   {L"PELLORA_HOST_PRODUCT", MultiInst::Instance().product_name()},
                                   {L"PELLORA_HOST_APP_ID", app_id},
                                   {L"PELLORA_HOST_SOURCE", source},
                                   {L"PELLORA_HOST_READY", (temp / L"ready").wstring()},
                                   {L"PELLORA_HOST_DOWNLOAD_ONLY", download_only ? L"1" : L"0"},
                                   {L"PELLORA_HOST_PAUSE_MS", pause_ms},
                                   {L"PELLORA_HOST_CHANNEL_ID", std::to_wstring(channel_id)}},
                                  60000);
  }
  // Polls up to 3000 × 10 ms = 30 s for the child's ready file; the last check gives the result
  // even if the file appears at the very end.
  bool WaitUntilReady() const {
    for (int i = 0; i < 3000 && !fs::exists(temp / L"ready"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(temp / L"ready");
  }
  // Reads the log the child wrote under the folder it was given as TMP.
  std::string Log() const { return test_support::ReadFileBytes(temp / L"Morvale" / L"Pellora" / L"pellora_install.log"); }
};

// The peer's command that sends a packet of the store to the installer.
std::string ToInstaller(int msg_id, const json& data) {
  // Wraps data in a packet with fixed from, to and msg_id fields and puts its JSON text on the
  // peer's command line.
  return "send-text Installer global " + json{{"from", 10001}, {"to", 10008}, {"msg_id", msg_id}, {"data", data}}.dump();
}

// How often `line` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  // Searching again from at + 1 also counts overlapping matches: "aa" in "aaa" counts 2.
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

}  // namespace

TEST(InstallerIpc, AStopFromTheStoreEndsARunningSilentInstallAsCancelled) {
  test_support::TestProduct product;
  HostRun host;
  test_support::ChildResult result;
  // Run blocks until the child exits, so it runs on its own thread while the peer sends the stop.
  std::thread installer([&] { result = host.Run(L"wait-for-stop"); });
  ASSERT_TRUE(host.WaitUntilReady());

  test_support::IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  const std::string app_id = WideToUtf8(host.app_id);
  // code is sent as a string here, and the log is expected to show a parse error; the next message
  // names another source, and only the third matches.
  EXPECT_TRUE(peer.Run(ToInstaller(50002, {{"code", "2"}})));
  EXPECT_TRUE(peer.Run(ToInstaller(50002, {{"code", 2}, {"app_id", app_id}, {"source", "Other"}})));
  EXPECT_TRUE(peer.Run(ToInstaller(50002, {{"code", 2}, {"app_id", app_id}, {"source", "HostSdk"}})));
  installer.join();
  EXPECT_TRUE(peer.Quit());

  ASSERT_TRUE(result.finished);
  // The child ends with 102, and its log shows the stop and a successful task exit with no error
  // code.
  EXPECT_EQ(result.exit_code, 102u);
  const std::string log = host.Log();
  EXPECT_NE(log.find("]: Json parse error, please check InstallCtrl, "), std::string::npos) << log;
  EXPECT_NE(log.find("]: [user-ctrl] stop\n"), std::string::npos);
  EXPECT_NE(log.find("]: install_task exit, success\n"), std::string::npos);
  EXPECT_EQ(log.find("install_task exit, error_code"), std::string::npos);
}

TEST(InstallerIpc, TheSdkHostReceivesEveryAppStatusInBothNamespaces) {
  test_support::TestProduct product;
  test_support::IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  // Both namespaces are heard before the host starts, so no status is missed.
  ASSERT_TRUE(peer.Run("listen PckroSdk global"));
  ASSERT_TRUE(peer.Run("listen PckroSdk local"));
  HostRun host;
  const auto result = host.Run(L"install");
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u);

  const std::string app_id = WideToUtf8(host.app_id);
  for (const bool global : {true, false}) {
    std::vector<json> statuses;
    // Collects four statuses of this app in each namespace and skips packets of other installers.
    while (statuses.size() < 4) {
      const auto message = peer.WaitMessage("PckroSdk", global);
      ASSERT_TRUE(message.has_value()) << "after " << statuses.size() << " statuses";
      ASSERT_FALSE(message->empty());
      // Each message ends with a NUL byte, and c_str lets the parse stop there.
      EXPECT_EQ(message->back(), '\0');
      const json packet = json::parse(message->c_str());
      if (packet["data"].value("pkgname", "") != app_id) continue;  // another installer's
      EXPECT_EQ(packet["from"], 10008);
      EXPECT_EQ(packet["to"], 20001);
      EXPECT_EQ(packet["msg_id"], 80001);
      EXPECT_EQ(packet["handle_self_ipc"], false);
      statuses.push_back(packet["data"]);
    }
    // nlohmann::json keeps its keys in sorted order, so the whole first status can be compared as
    // text.
    EXPECT_EQ(statuses[0].dump(),
              R"({"actualPkgname":"","completedLength":"","downloadSpeed":"","engineProgress":false,"gameType":0,)"
              R"("installing_market":true,"notify_source":2,"percent":"","pkgname":")" + app_id +
              R"(","recommend_id":"","source":"HostSdk","status":"BeginInstall","totalLength":""})");
    EXPECT_EQ(statuses[1]["status"], "Installing");
    EXPECT_EQ(statuses[1]["completedLength"], "0");
    // The install's progress goes from 0 to 1 of a total of 2.
    EXPECT_EQ(statuses[1]["totalLength"], "2");
    EXPECT_EQ(statuses[2]["completedLength"], "1");
    EXPECT_EQ(statuses[3]["status"], "Installed");
  }
  EXPECT_TRUE(peer.Quit());

  // The lasting state of the same run is in the install-states table.
  const auto database = OpenInstallStatesDatabase();
  ASSERT_NE(database, nullptr);
  SQLite::Statement query(*database, "SELECT install_state FROM install_states WHERE package_name=?");
  query.bind(1, app_id);
  ASSERT_TRUE(query.executeStep());
  EXPECT_EQ(json::parse(query.getColumn(0).getString())["status"], "Installed");
}

TEST(InstallerIpc, ADownloadOnlyInstallerStopsWhenAnInstallerOfItsChannelAsks) {
  test_support::TestProduct product;
  HostRun host;
  test_support::ChildResult result;
  std::thread downloader([&] { result = host.Run(L"wait-for-stop", true); });
  ASSERT_TRUE(host.WaitUntilReady());

  // Sends the stop-download query to downloader clients with a 5000 limit and waits for the
  // answer.
  const auto ask = [](std::optional<uint64_t> channel_id) {
    return ipc::IpcQuerier::Query(ipc::ClientType::kInstallerDownloader, ipc::kQueryStopDownload,
                                  QueryStopDownload{channel_id}, 5000, true)
        .get();
  };
  // The channel beside the host's, which no other test uses either.
  const auto other_channel = ask(host.channel_id + 1);
  ASSERT_TRUE(other_channel.has_value()) << "the downloader answers every request";
  // The downloader answers with null on a channel that is not its own and keeps running, so the
  // next request still finds it.
  EXPECT_TRUE(other_channel->is_null());
  // Still there to answer: the first request stopped nothing.
  const auto same_channel = ask(host.channel_id);
  ASSERT_TRUE(same_channel.has_value());
  EXPECT_TRUE(same_channel->is_null());
  downloader.join();

  ASSERT_TRUE(result.finished);
  // Only the request on its own channel stops the downloader, which exits with 102 and logs the
  // stop.
  EXPECT_EQ(result.exit_code, 102u);
  const std::string log = host.Log();
  EXPECT_NE(log.find("]: [user-ctrl] stop\n"), std::string::npos) << log;
}

// The store pauses and resumes in quick succession. A pause takes a while to
// act (the download kit pauses its transfers), so were the two handled side
// by side the resume would act first and the install would stay paused.
TEST(InstallerIpc, ABurstOfPauseThenResumeLeavesTheInstallRunning) {
  test_support::TestProduct product;
  HostRun host;
  // Each pause takes 300 ms, so a resume sent right after it arrives while the pause is still in
  // progress.
  host.pause_ms = L"300";
  test_support::ChildResult result;
  std::thread installer([&] { result = host.Run(L"wait-for-stop"); });
  ASSERT_TRUE(host.WaitUntilReady());

  test_support::IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  const std::string app_id = WideToUtf8(host.app_id);
  constexpr int kPairs = 3;
  for (int i = 0; i < kPairs; ++i) {
    for (const int code : {1, 0}) {
      // Code 1 and then code 0, which the order check below reads as pause and then resume.
      EXPECT_TRUE(peer.Run(ToInstaller(50002, {{"code", code}, {"app_id", app_id}, {"source", "HostSdk"}})));
    }
  }
  // Every one of them handled before the stop is sent.
  std::string log;
  // Waits up to 1500 × 10 ms = 15 s until all three pauses and three resumes are logged, so the
  // stop comes after them.
  for (int i = 0; i < 1500; ++i) {
    log = host.Log();
    if (Occurrences(log, "]: [user-ctrl] resume\n") == kPairs && Occurrences(log, "]: [user-ctrl] pause\n") == kPairs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(peer.Run(ToInstaller(50002, {{"code", 2}, {"app_id", app_id}, {"source", "HostSdk"}})));
  installer.join();
  EXPECT_TRUE(peer.Quit());

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 102u);
  log = host.Log();
  // The control state logged at the stop must be 0, the one the last resume left.
  EXPECT_NE(log.find("control state at stop: 0\n"), std::string::npos) << log;
  // Handled in the order sent.
  std::vector<std::string> order;
  // Takes the word after each user-ctrl marker, up to the end of its line, in log order.
  for (std::size_t at = log.find("]: [user-ctrl] "); at != std::string::npos; at = log.find("]: [user-ctrl] ", at + 1)) {
    const std::size_t begin = at + std::string("]: [user-ctrl] ").size();
    order.push_back(log.substr(begin, log.find('\n', begin) - begin));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"pause", "resume", "pause", "resume", "pause", "resume", "stop"})) << log;
}
