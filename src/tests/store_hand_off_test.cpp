// The hand-over to the store: the three URIs with every value encoded, the
// report info merged from the install JSON, and the delivery to a store that
// runs (by message, or by a start when its channel is not there) or that
// does not run (started with the URI on its command line).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/multi_inst.h"
#include "foundation/scoped_handle.h"
#include "src/config/global_config.h"
#include "src/tool/store_hand_off.h"
#include "tests/support/component_stubs.h"
#include "tests/support/ipc_peer.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOptionsEncoded[] =
    "%7B%22is_relate_engine%22%3Afalse%2C%22is_request_envtest%22%3Afalse%2C%22is_show_progress%22%3Afalse%7D";

class StoreHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GConfig->flags = 0;
    GConfig->install_config = InstallConfig{};
    GConfig->install_config.channel_id = 3000;
    GConfig->install_config.app_id = "com.x&y=1";
    GConfig->install_config.app_type = 5;
    GConfig->install_json = R"({"extra_info":{"apk_channel":"ch&z=2","k":"v"},"report_info":{"k":1}})";
    GConfig->window_config.clear();
  }
};

// The stand-in store placed where the hand-off starts it; its record file.
fs::path PlaceStoreProgram() {
  const fs::path folder = MultiInst::Instance().GetProductDir(ProductType::kApplication, true);
  fs::copy_file(test_support::ComponentStubFolder() / L"PelloraStore.exe", folder / L"PelloraStore.exe",
                fs::copy_options::overwrite_existing);
  return folder / L"store_command_line.txt";
}

std::vector<std::string> WaitForLines(const fs::path& record) {
  for (int i = 0; i < 200; ++i) {
    auto lines = test_support::RecordedLines(record);
    if (!lines.empty()) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// A store process that runs already (a stand-in named "PelloraStore.exe"
// that waits until it is let go).
class RunningStore {
 public:
  RunningStore() {
    const std::wstring event_name = L"pellora-test-store-" + std::to_wstring(GetCurrentProcessId());
    release_.reset(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
    const fs::path copy = test_support::MakeTempFolder(L"running-store") / L"PelloraStore.exe";
    fs::copy_file(test_support::ComponentStubFolder() / L"PelloraStore.exe", copy);
    std::wstring command = L"\"" + copy.wstring() + L"\" --wait-event " + event_name;
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      process_.reset(info.hProcess);
      CloseHandle(info.hThread);
    }
  }
  ~RunningStore() {
    if (release_) SetEvent(release_.get());
    if (process_) WaitForSingleObject(process_.get(), 10000);
  }
  bool started() const { return static_cast<bool>(process_); }

 private:
  ScopedKernelHandle release_;
  ScopedKernelHandle process_;
};

}  // namespace

TEST_F(StoreHandOffTest, TheInstallAppUriEncodesEveryValue) {
  EXPECT_EQ(BuildInstallAppUri(true),
            std::string("pellora://app/installAndNoticeDownloader?kro_downloader_channel_id=3000&pkgname=com.x%26y%3D1"
                        "&game_type=5&apk_channel=ch%26z%3D2&silent=1&client_type=-1&extra_info="
                        "%7B%22apk_channel%22%3A%22ch%26z%3D2%22%2C%22k%22%3A%22v%22%2C%22show_env_check%22%3Atrue"
                        "%2C%22source%22%3A%22installer%22%7D&report_info=") +
                kOptionsEncoded);
}

TEST_F(StoreHandOffTest, TheCallAppUriCarriesTheMergedReportInfoAndTheWindowConfig) {
  GConfig->window_config = "w&x=1";
  GConfig->install_config.app_pullup_type = std::nullopt;
  GConfig->install_config.pullup_type = 2;
  EXPECT_EQ(BuildCallAppUri(),
            "pellora://app/callAppAutoAdaptiveEnv?kro_downloader_channel_id=3000&pkgname=com.x%26y%3D1&game_type=5"
            "&extra_info=%7B%22apk_channel%22%3A%22ch%26z%3D2%22%2C%22k%22%3A%22v%22%2C%22source%22%3A%22installer%22%7D"
            "&report_info=%7B%22is_relate_engine%22%3Afalse%2C%22is_request_envtest%22%3Afalse%2C%22is_show_progress"
            "%22%3Afalse%2C%22k%22%3A1%7D&silent=1&app_pullup_type=2&client_type=-1&window_config=w%26x%3D1");
}

TEST_F(StoreHandOffTest, TheCallAppUriIsSilentForTheEngineAloneOrWithProgress) {
  GConfig->install_config.pullup_type = 1;
  EXPECT_NE(BuildCallAppUri().find("&silent=0&"), std::string::npos);
  GConfig->flags = kFlagShowProgress;
  EXPECT_NE(BuildCallAppUri().find("&silent=1&"), std::string::npos);
  GConfig->flags = kFlagRelateEngine;
  EXPECT_NE(BuildCallAppUri().find("&silent=1&"), std::string::npos);
}

TEST_F(StoreHandOffTest, TheWindowActiveUriIsSilentUnlessTheStoreComesWithItsWindow) {
  GConfig->install_json.clear();
  GConfig->install_config.pullup_type = 1;
  EXPECT_EQ(BuildWindowActiveUri(), std::string("pellora://client/windowActive?kro_downloader_channel_id=3000&report_info=") +
                                        kOptionsEncoded + "&silent=0&client_type=-1");
  GConfig->install_config.pullup_type = 3;
  EXPECT_NE(BuildWindowActiveUri().find("&silent=1&"), std::string::npos);
}

TEST_F(StoreHandOffTest, TheReportInfoTakesWhatTheInstallJsonAddsWhenItCan) {
  const std::string options = R"("is_relate_engine":false,"is_request_envtest":false,"is_show_progress":false)";
  const struct {
    const char* install_json;
    std::string report_info;
  } cases[] = {
      {"", "{" + options + "}"},
      {R"({"report_info":{"k":1,"nested":{"a":[1]}}})", "{" + options + R"(,"k":1,"nested":{"a":[1]}})"},
      {R"({"report_info":{"is_show_progress":true}})",
       R"({"is_relate_engine":false,"is_request_envtest":false,"is_show_progress":true})"},
      {R"({"report_info":"text"})", "{" + options + "}"},
      {R"({"report_info":{"is_show_progress":{"a":1}}})", "{" + options + "}"},
      {"not json", "{" + options + "}"},
  };
  for (const auto& c : cases) {
    GConfig->install_json = c.install_json;
    EXPECT_EQ(GetReportInfo(), c.report_info) << c.install_json;
  }
}

TEST_F(StoreHandOffTest, AnExtraInfoThatIsNoObjectGoesOnUnchanged) {
  GConfig->install_json = R"({"extra_info":"plain"})";
  EXPECT_EQ(GetApkChannel(), "");
  EXPECT_NE(BuildInstallAppUri(false).find("&extra_info=%22plain%22&"), std::string::npos);
  GConfig->install_json = R"({"extra_info":{"apk_channel":7}})";
  EXPECT_EQ(GetApkChannel(), "") << "a channel that is no text";
}

TEST_F(StoreHandOffTest, AStoreThatDoesNotRunIsStartedWithTheUri) {
  test_support::TestProduct product;
  const fs::path record = PlaceStoreProgram();

  EXPECT_TRUE(LaunchMarketEx("pellora://client/windowActive?a=1&b=%22", true));

  EXPECT_EQ(WaitForLines(record),
            std::vector<std::string>{R"(--from "1002" --pseudo-protocol "pellora://client/windowActive?a=1&b=%22" )"
                                     R"(--silent "" )"});
}

TEST_F(StoreHandOffTest, ARunningStoreGetsTheUriByMessage) {
  test_support::TestProduct product;
  RunningStore store;
  ASSERT_TRUE(store.started());
  test_support::IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  ASSERT_TRUE(peer.Run("listen AppStore global"));
  ASSERT_TRUE(peer.Run("hold-inited 10001 global"));

  // No store program to start: only the message can succeed.
  std::string uri;
  EXPECT_TRUE(LaunchMarketWindowActive(uri));

  const auto message = peer.WaitMessage("AppStore", true);
  ASSERT_TRUE(message.has_value());
  const auto packet = nlohmann::json::parse(message->c_str());
  EXPECT_EQ(packet["to"], 10001);
  EXPECT_EQ(packet["msg_id"], 10003);
  EXPECT_EQ(packet["handle_self_ipc"], true);
  EXPECT_EQ(packet["data"], (nlohmann::json{{"content", uri}}));
  EXPECT_TRUE(uri.starts_with("pellora://client/windowActive?")) << uri;
  EXPECT_TRUE(peer.Quit());
}

TEST_F(StoreHandOffTest, ARunningStoreWithoutItsChannelIsStartedAnyway) {
  test_support::TestProduct product;
  RunningStore store;
  ASSERT_TRUE(store.started());
  const fs::path record = PlaceStoreProgram();
  test_support::LogCapture log;

  EXPECT_TRUE(LaunchMarketEx("pellora://x", false));

  EXPECT_EQ(WaitForLines(record), std::vector<std::string>{R"(--from "1002" --pseudo-protocol "pellora://x" )"});
  EXPECT_NE(log.StopAndRead().find("ipc pseudo protocol fail, protocol_string: pellora://x\n"), std::string::npos);
}
