// The installer's tools that talk to the product's other programs: the
// installer-state message to the SDK host, the uninstaller after a cancel,
// and the environment-check watcher against the store. The independent IPC
// peer plays the SDK host and the store (as "PelloraStore.exe", the name the
// watcher looks for).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/multi_inst.h"
#include "ipc/ipc_client.h"
#include "src/impl/installer_message_handlers.h"
#include "src/tests/job_test_support.h"
#include "src/tool/env_check_watcher.h"
#include "src/tool/installer_state.h"
#include "src/tool/uninstaller.h"
#include "tests/support/ipc_peer.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Polls `done` for at most `limit`.
template <typename Condition>
bool WaitFor(Condition done, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class InstallerToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { ipc::IpcClient::Instance().Init(ipc::ClientType::kInstaller); }
  void TearDown() override { ipc::IpcClient::Instance().Uninit(); }
};

}  // namespace

TEST_F(InstallerToolsTest, TheSdkHostGetsTheInstallerStateAsJsonTextInBothNamespaces) {
  test_support::IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  ASSERT_TRUE(peer.Run("listen PckroSdk global"));
  ASSERT_TRUE(peer.Run("listen PckroSdk local"));
  SendInstallerState(kInstallerStateStart, "com.product", std::nullopt);
  SendInstallerState(kInstallerStateEnd, "com.product", 4660);

  // Other test programs' install jobs send their app statuses (80001) to the
  // same host meanwhile: only the installer-state messages count here.
  const auto next_state = [&peer](bool global) -> std::optional<json> {
    for (;;) {
      const auto bytes = peer.WaitMessage("PckroSdk", global);
      if (!bytes) return std::nullopt;
      json packet = json::parse(bytes->c_str());
      if (packet["msg_id"] != 80001) return packet;
    }
  };
  for (const bool global : {true, false}) {
    for (const char* expected : {R"({"product_id":"com.product","state":"start_install"})",
                                 R"({"hwnd":4660,"product_id":"com.product","state":"end_install"})"}) {
      const auto received = next_state(global);
      ASSERT_TRUE(received.has_value()) << global;
      const json& packet = *received;
      EXPECT_EQ(packet["from"], 10008);
      EXPECT_EQ(packet["to"], 20001);
      EXPECT_EQ(packet["msg_id"], 80005);
      EXPECT_EQ(packet["handle_self_ipc"], true);
      ASSERT_TRUE(packet["data"].is_string()) << "the state travels as text, not as an object";
      EXPECT_EQ(packet["data"].get<std::string>(), expected);
    }
  }
  EXPECT_TRUE(peer.Quit());
}

TEST_F(InstallerToolsTest, WithoutAnSdkHostBothSendsFailAndAreLogged) {
  test_support::LogCapture capture;
  SendInstallerState(kInstallerStateStart, "com.product", std::nullopt);
  const std::string log = capture.StopAndRead();
  EXPECT_NE(log.find("]: send state:start_install\n"), std::string::npos) << log;
  EXPECT_NE(log.find("]: send ipc to pckrosdk failed. is uac mode:true\n"), std::string::npos);
  EXPECT_NE(log.find("]: send ipc to pckrosdk uac failed.is uac mode:false\n"), std::string::npos);
}

TEST_F(InstallerToolsTest, AStateThatIsNotUtf8IsLoggedNotSentAndThrowsNothing) {
  test_support::LogCapture capture;
  EXPECT_NO_THROW(SendInstallerState(kInstallerStateStart, "com.\xff", std::nullopt));
  const std::string log = capture.StopAndRead();
  EXPECT_NE(log.find("]: send state json dump fail, message: "), std::string::npos) << log;
  EXPECT_EQ(log.find("send ipc to pckrosdk"), std::string::npos) << "nothing was sent";
}

TEST_F(InstallerToolsTest, ACancelStartsTheUninstallerWithItsOptionsInTheProductFolder) {
  test_support::TestProduct product;
  const fs::path uninstaller = GetUninstallerPath();
  fs::create_directories(uninstaller.parent_path());
  fs::copy_file(test_support::ExeFolder() / L"uninstaller_stub.exe", uninstaller);
  const fs::path record = test_support::MakeTempFolder(L"uninstall") / L"record.txt";
  SetEnvironmentVariableW(L"PELLORA_UNINSTALL_RECORD", record.c_str());

  Uninstall();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(record); })) << "the uninstaller was started";
  const std::string bytes = test_support::ReadFileBytes(record);
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  const std::wstring command_line = text.substr(0, text.find(L'\n'));
  const std::wstring folder = text.substr(command_line.size() + 1, text.find(L'\n', command_line.size() + 1) - command_line.size() - 1);
  EXPECT_NE(command_line.find(LR"(--cancel-install "1" --force-uninstall "1")"), std::wstring::npos) << command_line;
  EXPECT_EQ(fs::path(folder), uninstaller.parent_path());
}

TEST_F(InstallerToolsTest, WithoutTheProductFolderNothingIsStarted) {
  test_support::LogCapture capture;
  test_support::TestProduct product;
  ASSERT_FALSE(fs::exists(fs::path(GetUninstallerPath()).parent_path()));
  Uninstall();
  EXPECT_FALSE(fs::exists(fs::path(GetUninstallerPath()).parent_path())) << "the folder is not created";
  EXPECT_NE(capture.StopAndRead().find("]: uninstaller not exist.\n"), std::string::npos);
}

TEST_F(InstallerToolsTest, TheWatcherFollowsTheStoreUntilItsHeartbeatGoesStale) {
  test_support::LogCapture capture;
  const auto front_end = CreateFrontEnd<RecordingFrontEnd>();
  test_support::IpcPeer store;
  ASSERT_TRUE(store.Start(L"PelloraStore.exe"));
  ASSERT_TRUE(store.Run("hold-inited 10001 global"));
  ASSERT_TRUE(store.Run("listen AppStore global"));
  ASSERT_TRUE(store.Run(R"(reply-to-queries AppStore global 1 {"state":true,"webview_loaded":true})"));
  // One heartbeat of the store's check, through the installer's handler.
  EnvCheckHeartbeatTime = 0;
  const json heartbeat{{"from", 10001}, {"to", 10008}, {"msg_id", 50005}, {"data", {{"result", 1}}}};
  ASSERT_TRUE(store.Run("send-text Installer global " + heartbeat.dump()));
  ASSERT_TRUE(WaitFor([] { return EnvCheckHeartbeatTime.load() != 0; }));

  // The real store query and clock; short pauses keep the test brief.
  EnvCheckWatchSystem system = SystemForEnvCheckWatch();
  system.sleep = [](std::chrono::milliseconds, std::stop_token) { std::this_thread::sleep_for(200ms); };
  {
    EnvironmentCheckWatcher watcher(system);
    ASSERT_TRUE(watcher.Start(false, *front_end));
    // Fresh for 3 s, then 16 stale checks in a row.
    EXPECT_TRUE(WaitFor([&] { return !front_end->events().empty(); }, 30s));
  }
  ASSERT_EQ(front_end->events().size(), 1u);
  EXPECT_EQ(front_end->events()[0].state, kEventEnvCheckTimeout);
  EXPECT_TRUE(store.WaitLine("replied 1 global ").has_value());
  EXPECT_TRUE(store.Quit());
  ipc::IpcClient::Instance().Uninit();

  const std::string log = capture.StopAndRead();
  EXPECT_NE(log.find("]: app store process exist\n"), std::string::npos) << log;
  EXPECT_NE(log.find("]: check env working success\n"), std::string::npos);
  EXPECT_NE(log.find("]: query store state failed. timestamp not match\n"), std::string::npos);
  EXPECT_NE(log.find("]: check env working failed to many times. notify time out\n"), std::string::npos);
  EXPECT_EQ(log.find("]: process not exist\n"), std::string::npos);
}
