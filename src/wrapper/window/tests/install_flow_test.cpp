#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

#include "src/config/global_config.h"
#include "src/wrapper/window/install_flow.h"
#include "src/wrapper/window/tests/fake_install_window.h"

namespace {

using window_test::FakeCardView;
using window_test::FakeSystem;

class NullFrontEnd : public IInstallNotify {
 public:
  void OnInstallEvent(const InstallEvent&) override {}
  void OnAppStatus(const InstallerAppInstallState&) override {}
  void OnInstallCtrl(const InstallEvent&) override {}
  void OnAppInstallCtrl(const InstallerAppInstallState&) override {}
  void OnUserInstallCtrl(const InstallCtrl&) override {}
};

class InstallFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GConfig->install_config = InstallConfig{};
    GConfig->flags = 0;
    GConfig->install_ui = 0;
    GConfig->sdk_product = "sdkprod";
    GConfig->resumed_task_count = 0;
    GConfig->desktop_link_toggled = false;
    GConfig->exit_code.ThawForTesting();
    GConfig->exit_code.Set(0);
    GConfig->ssd_drive = 0;
    GConfig->ssd_drives.clear();
  }

  std::shared_ptr<InstallFlow> MakeFlow() {
    flow_ = std::make_shared<InstallFlow>(view, front_end, system.Actions());
    return flow_;
  }
  void MakeAppTask(uint32_t flags) {
    GConfig->install_config.app_id = "com.example.game";
    GConfig->flags = flags;
  }
  bool Journaled(const std::string& line) const {
    return std::find(view.journal.begin(), view.journal.end(), line) != view.journal.end();
  }
  // Position of a line in the journal, or -1.
  int At(const std::string& line) const {
    const auto it = std::find(view.journal.begin(), view.journal.end(), line);
    return it == view.journal.end() ? -1 : static_cast<int>(it - view.journal.begin());
  }

  FakeCardView view;
  FakeSystem system{view.journal};
  NullFrontEnd front_end;
  std::shared_ptr<InstallFlow> flow_;
};

InstallerAppInstallState AppState(const std::string& state, const std::string& progress = "0") {
  InstallerAppInstallState s;
  s.app_id = "com.example.game";
  s.state = state;
  s.progress = progress;
  s.is_installing_engine = false;
  return s;
}

// --- start ---

TEST_F(InstallFlowTest, StartTakesTheChoicesAndTellsTheSdkHostBeforeTheThreadStarts) {
  GConfig->install_ui = 1;
  view.folder = L"D:\\Games\\Pellora";
  view.options[InstallOption::kDesktopLink] = false;
  auto flow = MakeFlow();
  flow->StartInstall();

  EXPECT_EQ(GConfig->install_dir, L"D:\\Games\\Pellora");
  EXPECT_EQ(GConfig->install_config.create_desktop_link, 0u);
  EXPECT_EQ(GConfig->install_config.create_start_menu_link, 1u);
  EXPECT_EQ(GConfig->install_config.auto_start_market, 1u);
  ASSERT_NE(At("state start_install sdkprod hwnd"), -1);
  ASSERT_NE(At("start thread"), -1);
  EXPECT_LT(At("switch installing_card"), At("state start_install sdkprod hwnd"));
  EXPECT_LT(At("state start_install sdkprod hwnd"), At("start thread"));
  ASSERT_EQ(system.clicks.size(), 1u);
  EXPECT_EQ(system.clicks[0].first, "install_start_card/install_btn");
  EXPECT_EQ(system.clicks[0].second,
            (ClickParams{{"setup_auto_start_market", "enable"},
                         {"setup_create_desktop_link", "disable"},
                         {"setup_create_start_menu_link", "enable"}}));
  EXPECT_TRUE(Journaled("stage 4 end"));

  flow->StartInstall();  // a second start does nothing
  EXPECT_EQ(std::count(view.journal.begin(), view.journal.end(), "start thread"), 1);
}

TEST_F(InstallFlowTest, WithoutTheSdkInterfaceNoStateIsSent) {
  MakeFlow()->StartInstall();
  EXPECT_FALSE(Journaled("state start_install sdkprod hwnd"));
  EXPECT_TRUE(Journaled("start thread"));
}

TEST_F(InstallFlowTest, NothingToInstallOnALiteStoreIsRefused) {
  system.has_job = false;
  system.installed = true;
  system.client_type = 1;
  MakeFlow()->StartInstall();
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_STREQ(view.boxes[0].card, "lite_version_refuse_card");
  EXPECT_EQ(view.boxes[0].title, L"环境检测不支持");
  EXPECT_TRUE(view.boxes[0].confirm_text.empty());
  EXPECT_TRUE(Journaled("exit"));
  EXPECT_FALSE(Journaled("start thread"));
  EXPECT_FALSE(Journaled("launch store"));
}

TEST_F(InstallFlowTest, NothingToInstallOtherwiseRunsThroughToTheCompletion) {
  system.has_job = false;
  system.installed = true;
  system.client_type = 0;
  MakeFlow()->StartInstall();
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(view.progress_value, 100);
  EXPECT_LT(At("links"), At("launch store"));
  EXPECT_LT(At("launch store"), At("exit"));
  EXPECT_FALSE(Journaled("start thread"));
}

TEST_F(InstallFlowTest, AnOptionClickedTwiceReportsDisableThenEnableAndEndsAsBefore) {
  auto flow = MakeFlow();
  const struct {
    InstallOption option;
    std::optional<uint32_t> InstallConfig::*field;
    const char* element;
  } cases[] = {{InstallOption::kStartMenuLink, &InstallConfig::create_start_menu_link, "start_menu_option"},
               {InstallOption::kDesktopLink, &InstallConfig::create_desktop_link, "desktop_link_option"},
               {InstallOption::kAutoStart, &InstallConfig::auto_start_market, "auto_start_option"}};
  for (const auto& c : cases) {
    system.clicks.clear();
    flow->OnClickOption(c.option);  // the toolkit toggles after the click
    EXPECT_EQ(GConfig->install_config.*c.field, 0u) << c.element;
    view.options[c.option] = false;
    flow->OnClickOption(c.option);
    view.options[c.option] = true;
    EXPECT_EQ(GConfig->install_config.*c.field, 1u) << c.element;
    ASSERT_EQ(system.clicks.size(), 2u);
    EXPECT_EQ(system.clicks[0].first, std::string("custom_install_card/") + c.element);
    EXPECT_EQ(system.clicks[0].second, (ClickParams{{"setup", "disable"}}));
    EXPECT_EQ(system.clicks[1].second, (ClickParams{{"setup", "enable"}}));
  }
  EXPECT_TRUE(GConfig->desktop_link_toggled);
}

TEST_F(InstallFlowTest, BrowseTakesTheFolderAndAdvisesOrRefuses) {
  system.drives[L'D'] = {false, true};
  system.drives[L'E'] = {true, true};
  GConfig->ssd_drive = L'C';
  GConfig->ssd_drives = {L'C'};
  auto flow = MakeFlow();

  view.picked = L"D:\\Games";
  flow->OnClickBrowse();
  EXPECT_EQ(view.folder, L"D:\\Games\\Pellora");
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_STREQ(view.boxes[0].card, "install_ssd_tip_card");
  EXPECT_NE(view.boxes[0].content.find(L"机械硬盘D盘"), std::wstring::npos);
  EXPECT_NE(view.boxes[0].content.find(L"固态硬盘C盘"), std::wstring::npos);

  view.picked = L"E:\\Stick";
  flow->OnClickBrowse();
  EXPECT_EQ(view.folder, L"D:\\Games\\Pellora");
  ASSERT_EQ(view.boxes.size(), 2u);
  EXPECT_STREQ(view.boxes[1].card, "removeable_tip_card");
  EXPECT_NE(view.boxes[1].content.find(L"的E盘"), std::wstring::npos);

  view.picked = std::nullopt;  // cancelled
  flow->OnClickBrowse();
  EXPECT_EQ(view.folder, L"D:\\Games\\Pellora");
  EXPECT_EQ(view.boxes.size(), 2u);
  EXPECT_EQ(system.clicks.size(), 3u);
}

// --- progress ---

TEST_F(InstallFlowTest, DownloadWithoutPercentOrTypeShowsZeroForTheStoreComponent) {
  auto flow = MakeFlow();
  flow->OnInstallCtrl(InstallEvent{.state = kEventDownloading});
  EXPECT_EQ(view.progress_text, L"0.00% 正在下载Kro组件，请稍候...");
  EXPECT_EQ(view.progress_value, 0);
  flow->OnInstallCtrl(InstallEvent{.state = kEventDownloading, .component_type = 3, .percent = 42.379});
  EXPECT_EQ(view.progress_text, L"42.38% 正在下载Android子系统，请稍候...");
  EXPECT_EQ(view.progress_value, 42);
}

TEST_F(InstallFlowTest, AppModeFillsTheComponentsTo18AndTheStoreFromThere) {
  MakeAppTask(kFlagShowProgress);
  auto flow = MakeFlow();
  flow->set_progress_scale(0.18);
  flow->OnInstallCtrl(InstallEvent{.state = kEventDownloading, .percent = 100.0});
  EXPECT_EQ(view.progress_value, 18);
  flow->OnInstallCtrl(InstallEvent{.state = kEventInstalling, .component_type = 2});
  EXPECT_EQ(view.progress_text, L"正在安装虚拟化组件，请稍候...");
  EXPECT_EQ(view.progress_value, 18);
  flow->OnAppInstallCtrl(AppState("app_downloading", "0.5"));
  EXPECT_EQ(view.progress_text, L"59.00% 正在下载，请稍候...");
  EXPECT_EQ(view.progress_value, 59);
  EXPECT_TRUE(flow->store_task_active());
}

TEST_F(InstallFlowTest, WithoutAppModeTheStoreDownloadShowsAHundred) {
  MakeAppTask(0);
  auto flow = MakeFlow();
  flow->OnAppInstallCtrl(AppState("app_downloading", "0.3"));
  EXPECT_EQ(view.progress_text, L"100.00% 正在下载，请稍候...");
  EXPECT_EQ(view.progress_value, 100);
}

TEST_F(InstallFlowTest, TheStoreDownloadAboveNinetyPercentLocksTheClose) {
  MakeAppTask(kFlagShowProgress);
  auto flow = MakeFlow();
  flow->OnAppInstallCtrl(AppState("app_downloading", "0.91"));
  EXPECT_TRUE(view.locked);
  flow->OnAppInstallCtrl(AppState("app_downloading", "0.9"));
  EXPECT_FALSE(view.locked);
  flow->OnAppInstallCtrl(AppState("app_downloading", "0.95"));
  EXPECT_TRUE(view.locked);
}

TEST_F(InstallFlowTest, StoreProgressThatIsNoNumberKeepsTheLastValue) {
  MakeAppTask(kFlagShowProgress);
  auto flow = MakeFlow();
  flow->set_progress_scale(0.18);
  flow->OnAppInstallCtrl(AppState("app_downloading", "0.5"));
  for (const char* bad : {"", "abc", "0.5x", "nan", "1e999"}) {
    flow->OnAppInstallCtrl(AppState("app_downloading", bad));
    EXPECT_EQ(view.progress_value, 59) << bad;
    EXPECT_EQ(view.progress_text, L"59.00% 正在下载，请稍候...") << bad;
  }
}

TEST_F(InstallFlowTest, AnotherAppsStatesAreIgnored) {
  MakeAppTask(kFlagShowProgress);
  auto flow = MakeFlow();
  for (const char* state : {"app_downloading", "app_install_complete", "app_download_error", "pellora_store_exit"}) {
    auto foreign = AppState(state, "0.5");
    foreign.app_id = "com.other.app";
    flow->OnAppInstallCtrl(foreign);
  }
  EXPECT_TRUE(view.journal.empty());
  EXPECT_EQ(view.progress_value, -1);
  EXPECT_FALSE(flow->store_task_active());
}

TEST_F(InstallFlowTest, APauseBeforeAnyDownloadIsIgnoredAndAfterOneClosesTheWindow) {
  MakeAppTask(kFlagShowProgress);
  auto flow = MakeFlow();
  flow->OnAppInstallCtrl(AppState("app_download_pause"));
  EXPECT_FALSE(Journaled("close"));
  flow->OnAppInstallCtrl(AppState("app_downloading", "0.2"));
  flow->OnAppInstallCtrl(AppState("app_download_pause"));
  EXPECT_TRUE(Journaled("close"));
  EXPECT_FALSE(flow->store_task_active());
}

TEST_F(InstallFlowTest, TheEngineDownloadWithTheSdkInterfaceEndsTheSdkInstall) {
  MakeAppTask(kFlagShowProgress);
  GConfig->install_ui = 1;
  auto flow = MakeFlow();
  auto state = AppState("app_download_complete");
  state.engine_name = "VADer";
  state.is_installing_engine = true;
  state.app_type = 2;
  flow->OnAppInstallCtrl(state);
  EXPECT_EQ(view.progress_text, L"100.00% 正在下载Tolkar小程序组件，请稍候...");
  EXPECT_EQ(view.progress_value, 100);
  EXPECT_LT(At("state end_install sdkprod"), At("mark pckro.sdk.mark"));
  EXPECT_LT(At("mark pckro.sdk.mark"), At("links"));
}

TEST_F(InstallFlowTest, AppErrorsEndThroughTheCompletionOrTheUninstaller) {
  MakeAppTask(kFlagShowProgress);
  auto flow = MakeFlow();
  view.card = kInstallingCard;
  flow->OnAppInstallCtrl(AppState("app_install_error"));
  EXPECT_TRUE(Journaled("switch install_complete_card"));
  EXPECT_TRUE(view.boxes.empty());

  view.journal.clear();
  GConfig->flags |= kFlagUninstallOnAbandon;
  flow->set_display_name(L"游戏");
  auto failed = AppState("app_download_error");
  failed.error_code = 17;
  flow->OnAppInstallCtrl(failed);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_STREQ(view.boxes[0].card, "install_app_failed_card");
  EXPECT_EQ(view.boxes[0].title, L"游戏安装失败");
  EXPECT_EQ(view.boxes[0].content, L"请重新安装，错误码17");
  EXPECT_LT(At("uninstall"), At("exit"));
}

TEST_F(InstallFlowTest, FailureTextFollowsTheInterfaceAndTheExitCode) {
  const struct {
    int32_t install_ui;
    int32_t exit_code;
    const wchar_t* text;
  } cases[] = {{0, 1, L"网络下载失败，请检查网络后重新安装"}, {0, 2, L"网络下载失败，请检查网络后重新安装"},
               {0, 6, L"网络下载失败，请检查网络后重新安装"}, {0, 3, L"安装失败，请重试"},
               {0, 5, L"安装失败，请重试"},                   {0, 102, L"安装失败，请重试"},
               {1, 6, L"安装失败，请重新尝试下载"},           {1, 3, L"安装失败，请重新尝试下载"}};
  for (const auto& c : cases) {
    view = FakeCardView();
    GConfig->install_ui = c.install_ui;
    GConfig->exit_code.Set(c.exit_code);
    auto flow = MakeFlow();
    flow->OnInstallCtrl(InstallEvent{.state = kEventError});
    EXPECT_EQ(view.progress_text, c.text) << c.install_ui << " " << c.exit_code;
    EXPECT_EQ(view.text_color, 0xFFFF0055u);
    EXPECT_FALSE(view.locked);
    EXPECT_TRUE(Journaled("report error"));
    EXPECT_FALSE(Journaled("exit"));  // the user closes the window
  }
}

TEST_F(InstallFlowTest, JobFailureWithFlag8UninstallsThroughTheBox) {
  GConfig->flags = kFlagUninstallOnAbandon;
  auto flow = MakeFlow();
  flow->OnInstallCtrl(InstallEvent{.state = kEventCancelled});
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_STREQ(view.boxes[0].card, "install_failed_card");
  EXPECT_EQ(view.boxes[0].title, L"MorvaleKro安装失败");
  EXPECT_LT(At("uninstall"), At("exit"));
}

TEST_F(InstallFlowTest, TheCloseLockFollowsTheJob) {
  auto flow = MakeFlow();
  flow->OnInstallCtrl(InstallEvent{.state = kEventInstallStart});
  EXPECT_TRUE(view.locked);
  flow->OnInstallCtrl(InstallEvent{.state = kEventInstalled});
  EXPECT_FALSE(view.locked);
}

// --- completion ---

TEST_F(InstallFlowTest, CompletionDecisionTable) {
  const struct {
    const char* name;
    bool app_task;
    uint32_t flags;
    bool installed;
    const wchar_t* version;
    int32_t resumed;
    int32_t pullup;
    std::vector<std::string> expected;  // in order
    std::vector<std::string> absent;
  } cases[] = {
      {"ordinary install", false, 0, false, L"1.0.0.0", 0, 1, {"links", "launch store", "exit"}, {"install app"}},
      {"ordinary install, no pull-up", false, 0, false, L"1.0.0.0", 0, 0, {"links", "exit"}, {"launch store"}},
      {"app task without flag 4", true, kFlagRequestEnvTest, false, L"1.0.0.0", 0, 1,
       {"links", "launch store", "exit"}, {"install app"}},
      {"app task without flag 1", true, kFlagShowProgress, false, L"1.0.0.0", 0, 1, {"links", "install app"},
       {"exit", "watch", "install app check"}},
      {"old store", true, kFlagShowProgress | kFlagRequestEnvTest, true, L"3.0.90.9", 0, 1,
       {"links", "install app check"}, {"exit", "watch", "save task"}},
      {"new store, flags 1 and 4", true, kFlagShowProgress | kFlagRequestEnvTest, true, L"3.0.91.0", 2, 1,
       {"links", "save task", "watch", "uri silent"}, {"exit", "install app", "auto start"}},
      {"new install, count 3", true, kFlagShowProgress | kFlagRequestEnvTest, false, L"1.0.0.0", 3, 1,
       {"links", "watch", "uri silent"}, {"save task", "exit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view = FakeCardView();
    system.clicks.clear();
    GConfig->install_config = InstallConfig{};
    if (c.app_task) GConfig->install_config.app_id = "com.example.game";
    GConfig->install_config.pullup_type = c.pullup;
    GConfig->flags = c.flags;
    GConfig->resumed_task_count = c.resumed;
    system.installed = c.installed;
    system.main_version = c.version;
    auto flow = MakeFlow();
    flow->OnInstallCtrl(InstallEvent{.state = kEventComplete});
    int last = -1;
    for (const auto& line : c.expected) {
      const int at = At(line);
      EXPECT_GT(at, last) << line;
      last = at;
    }
    for (const auto& line : c.absent) EXPECT_FALSE(Journaled(line)) << line;
  }
}

TEST_F(InstallFlowTest, TheSavedTaskCarriesTheNextCountAndTheConfiguration) {
  MakeAppTask(kFlagShowProgress | kFlagRequestEnvTest);
  GConfig->resumed_task_count = 1;
  GConfig->install_config.auto_start_market = 0;
  MakeFlow()->InstallComplete();
  ASSERT_EQ(system.saved_tasks.size(), 1u);
  EXPECT_EQ(system.saved_tasks[0].count, 2);
  EXPECT_EQ(nlohmann::json::parse(system.saved_tasks[0].installer_param).at("app_id"), "com.example.game");
  EXPECT_TRUE(Journaled("auto start"));  // a new install that does not start the store with Windows
}

TEST_F(InstallFlowTest, TheDeviceCheckUriEncodesThePackageName) {
  MakeAppTask(kFlagShowProgress | kFlagRequestEnvTest);
  GConfig->install_config.app_id = "a&b=c d";
  MakeFlow()->InstallComplete();
  ASSERT_EQ(system.uris.size(), 1u);
  const std::string& uri = system.uris[0];
  EXPECT_EQ(uri.rfind("pellora://client/openDeviceCheck?isSdk=false&source=installer&pkgname=a%26b%3Dc%20d&silent=1"
                      "&report_info=",
                      0),
            0u)
      << uri;
  const std::string encoded = uri.substr(uri.find("report_info=") + 12);
  EXPECT_EQ(encoded.find_first_of("{}\":&="), std::string::npos) << encoded;
}

TEST_F(InstallFlowTest, OnlyTheFirstEnvironmentResultActs) {
  MakeAppTask(kFlagShowProgress | kFlagRequestEnvTest);
  auto flow = MakeFlow();
  flow->InstallComplete();
  view.journal.clear();
  flow->OnInstallCtrl(InstallEvent{.state = kEventEnvCheckPassed});
  EXPECT_EQ(view.journal, (std::vector<std::string>{"remove task", "stop watch", "install app"}));
  view.journal.clear();
  flow->OnInstallCtrl(InstallEvent{.state = kEventEnvCheckFailed, .message = std::string("no")});
  flow->OnInstallCtrl(InstallEvent{.state = kEventEnvCheckCancelled});
  EXPECT_TRUE(view.journal.empty());
  EXPECT_TRUE(view.boxes.empty());
}

TEST_F(InstallFlowTest, ResultsWithoutARequestedCheckAreDiscarded) {
  MakeAppTask(kFlagShowProgress);
  auto flow = MakeFlow();
  for (int32_t state : {kEventEnvCheckPassed, kEventEnvCheckCancelled, kEventEnvCheckTimeout, kEventEnvCheckFailed}) {
    flow->OnInstallCtrl(InstallEvent{.state = state});
  }
  EXPECT_TRUE(view.journal.empty());
}

TEST_F(InstallFlowTest, AFailedCheckShowsTheStoresMessageAndUninstallsANewInstall) {
  MakeAppTask(kFlagShowProgress | kFlagRequestEnvTest | kFlagUninstallOnAbandon);
  auto flow = MakeFlow();
  flow->OnInstallCtrl(InstallEvent{.state = kEventEnvCheckFailed, .message = std::string("显卡不支持")});
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_STREQ(view.boxes[0].card, "check_env_failed_card");
  EXPECT_EQ(view.boxes[0].title, L"显卡不支持");
  EXPECT_LT(At("uninstall"), At("exit"));
}

TEST_F(InstallFlowTest, ACancelledCheckOnAnInstalledProductShowsTheBox) {
  MakeAppTask(kFlagShowProgress | kFlagRequestEnvTest | kFlagUninstallOnAbandon);
  system.installed = true;
  MakeFlow()->OnInstallCtrl(InstallEvent{.state = kEventEnvCheckCancelled});
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_STREQ(view.boxes[0].card, "check_env_cancel_card");
  EXPECT_FALSE(Journaled("uninstall"));
  EXPECT_TRUE(Journaled("exit"));
}

TEST_F(InstallFlowTest, TheStoreExitWaitSwitchesOnTheWindowThreadWhenTheStoreIsGone) {
  MakeAppTask(kFlagShowProgress);
  system.store_running = false;
  auto flow = MakeFlow();
  view.card = kInstallingCard;
  flow->InstallComplete();
  for (int i = 0; i < 500 && view.tasks->empty(); ++i) Sleep(10);
  EXPECT_FALSE(Journaled("switch install_complete_card"));  // not on the waiting thread
  view.RunPosted();
  EXPECT_TRUE(Journaled("switch install_complete_card"));
}

TEST_F(InstallFlowTest, TheStoreExitWaitPostsNothingOnceTheFlowIsGone) {
  MakeAppTask(kFlagShowProgress);
  system.store_running = true;
  auto actions = system.Actions();
  actions.sleep = [](std::chrono::milliseconds, std::stop_token stop) {
    while (!stop.stop_requested()) Sleep(1);
  };
  auto flow = std::make_shared<InstallFlow>(view, front_end, actions);
  flow->InstallComplete();
  flow.reset();  // the window goes: the wait stops without posting
  Sleep(50);
  EXPECT_TRUE(view.tasks->empty());
}

}  // namespace

namespace {

// The store-exit wait's pause ends however a stop meets it: before, during or
// just as the pause runs out, which is where a wait on the stop token itself
// could hang for good with this C++ library.
TEST(StoreExitPause, EndsWhenAStopMeetsItAtAnyMoment) {
  constexpr int kRounds = 5000;
  struct Shared {
    std::atomic<std::stop_source*> to_stop{nullptr};
    std::atomic<int> stops_done{0};
    std::atomic<bool> done{false};
    std::promise<void> ended;
  };
  auto shared = std::make_shared<Shared>();
  auto ended = shared->ended.get_future();
  // Detached, so that a pause that never ends fails the test instead of
  // holding it. One thread pauses; the other stops each pause after a spin
  // of its own length, which spreads the stops over the pause's last moments.
  std::thread([shared, sleep = SystemInstallWindowActions().sleep] {
    std::thread stopper([shared] {
      for (int round = 0; !shared->done;) {
        std::stop_source* source = shared->to_stop.exchange(nullptr);
        if (!source) {
          std::this_thread::yield();
          continue;
        }
        for (int spin = 0; spin < (round % 64) * 40; ++spin) std::this_thread::yield();
        source->request_stop();
        shared->stops_done = ++round;
      }
    });
    for (int round = 0; round < kRounds; ++round) {
      std::stop_source stop;
      shared->to_stop = &stop;
      sleep(std::chrono::milliseconds(round % 2), stop.get_token());
      // The stopper is done with this round's source before it goes.
      while (shared->stops_done != round + 1) std::this_thread::yield();
    }
    shared->done = true;
    stopper.join();
    shared->ended.set_value();
  }).detach();
  ASSERT_EQ(ended.wait_for(std::chrono::minutes(3)), std::future_status::ready) << "a pause never ended";
}

}  // namespace
