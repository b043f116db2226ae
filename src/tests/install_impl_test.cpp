#include "src/impl/install_impl.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>

#include "foundation/local_tables/install_states.h"
#include "foundation/registry.h"
#include "src/config/global_config.h"
#include "src/tests/job_test_support.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class InstallImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GConfig->exit_code.Set(0);
    GConfig->error_message.clear();
    GConfig->install_config.app_id = app_id_;
  }
  void TearDown() override {
    GConfig->exit_code.Set(0);
    GConfig->install_config.app_id = std::string();
  }

  // The JSON of the package's row in the install-states table, or "".
  std::string KeptState() const {
    const auto database = OpenInstallStatesDatabase();
    SQLite::Statement query(*database, "SELECT install_state FROM install_states WHERE package_name=?");
    query.bind(1, app_id_);
    return query.executeStep() ? query.getColumn(0).getString() : std::string();
  }

  std::shared_ptr<ScriptedJob> MakeJob() {
    auto job = std::make_shared<ScriptedJob>(front_end_);
    job->SetInstalledButNotFullyForTesting([] { return false; });
    return job;
  }
  // A fresh-install job, for the steps its stages share.
  std::shared_ptr<StageJob> MakeStageJob() {
    auto job = std::make_shared<StageJob>(front_end_);
    job->SetInstalledButNotFullyForTesting([] { return false; });
    job->SetStageSeamsForTesting({[this](std::chrono::milliseconds pause) { OnSleep(pause); }});
    return job;
  }

  std::function<void(int)> on_sleep_;
  int sleeps_ = 0;
  void OnSleep(std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, 1000ms);
    ++sleeps_;
    if (on_sleep_) on_sleep_(sleeps_);
  }

  test_support::TestProduct product_;
  const std::string app_id_ = "com.test.job";
  std::shared_ptr<RecordingFrontEnd> front_end_ = std::make_shared<RecordingFrontEnd>();
};

}  // namespace

TEST_F(InstallImplTest, AFreshInstallPassesItsStatesInOrder) {
  ReportCollector reports;
  auto job = MakeJob();
  std::vector<int32_t> states;
  const auto step = [&](auto&& notify) {
    notify();
    states.push_back(job->lifecycle_state());
  };
  EXPECT_EQ(job->lifecycle_state(), 0);
  step([&] { job->NotifyStart(); });
  step([&] { job->NotifyInstallStart(); });
  step([&] { job->NotifyInstalling(0, 2, kComponentEngine); });
  EXPECT_NE(KeptState().find(R"("status":"paused")"), std::string::npos) << "Installing is kept as paused";
  step([&] { job->NotifyInstalling(1, 2, kComponentStoreClient); });
  step([&] { job->NotifyInstallEnd(); });
  step([&] { job->NotifyComplete(); });
  EXPECT_EQ(states, (std::vector<int32_t>{1, 5, 6, 6, 7, 8}));

  const auto events = front_end_->events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[2].state, kEventInstalling);
  EXPECT_EQ(events[2].component_type, kComponentEngine);
  EXPECT_EQ(events[2].percent, 50.0);
  EXPECT_EQ(events[2].count, 2);
  EXPECT_EQ(events[3].percent, 100.0);
  EXPECT_FALSE(events[0].percent.has_value());
  EXPECT_EQ(events[5].state, kEventComplete);

  EXPECT_EQ(reports.names(), (std::vector<std::string>{"installer_install_start", "engine_install",
                                                       "installer_install_complete"}));
  EXPECT_EQ(reports.events()[0].params.at("appid"), app_id_);
  EXPECT_EQ(KeptState(),
            R"({"actualPkgname":"","completedLength":"","downloadSpeed":"","engineProgress":false,"gameType":0,)"
            R"("installing_market":true,"notify_source":2,"percent":"","pkgname":"com.test.job","recommend_id":"",)"
            R"("source":"","status":"Installed","totalLength":""})");
  EXPECT_GT(GConfig->install_duration.count(), 0);
  EXPECT_TRUE(job->WaitForFinished(std::chrono::steady_clock::now()));
}

TEST_F(InstallImplTest, TheLifecycleNeverMovesBackNorLeavesATerminalState) {
  auto job = MakeJob();
  job->NotifyInstallStart();
  EXPECT_FALSE(job->MoveLifecycleTo(kEventDownloading)) << "a late progress report";
  EXPECT_EQ(job->lifecycle_state(), kEventInstallStart);
  EXPECT_TRUE(job->MoveLifecycleTo(kEventInstallStart));
  job->NotifyCancel();
  EXPECT_EQ(job->lifecycle_state(), kEventCancelled);
  EXPECT_FALSE(job->MoveLifecycleTo(kEventError));
  job->NotifyComplete();
  EXPECT_EQ(job->lifecycle_state(), kEventCancelled);
}

TEST_F(InstallImplTest, WaitForFinishedWakesOnTheTerminalStateOrGivesUpAtTheDeadline) {
  auto job = MakeJob();
  job->NotifyInstallStart();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(job->WaitForFinished(start + 200ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  std::thread installer([&] {
    std::this_thread::sleep_for(100ms);
    job->NotifyError();
  });
  EXPECT_TRUE(job->WaitForFinished(std::chrono::steady_clock::now() + 60s));
  installer.join();
  EXPECT_TRUE(job->WaitForFinished(std::chrono::steady_clock::now())) << "an ended job answers at once";
}

TEST_F(InstallImplTest, ErrorsReportTheStageTheJobFailedIn) {
  struct Case {
    std::function<void(ScriptedJob&)> reach;
    std::string event;
  };
  const Case cases[] = {
      {[](ScriptedJob& job) { job.MoveLifecycleTo(kEventRequestingComponents); }, "installer_download_complete"},
      {[](ScriptedJob& job) { job.MoveLifecycleTo(kEventDownloaded); }, "installer_download_complete"},
      {[](ScriptedJob& job) { job.NotifyStart(); }, "installer_install_complete"},
      {[](ScriptedJob& job) { job.NotifyInstallStart(); }, "installer_install_complete"},
  };
  for (const auto& c : cases) {
    ReportCollector reports;
    auto job = MakeJob();
    c.reach(*job);
    job->NotifyError();
    const auto events = reports.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, c.event);
    EXPECT_EQ(events.back().params.at("result"), "-1");
    EXPECT_EQ(job->lifecycle_state(), kEventError);
  }
}

TEST_F(InstallImplTest, BadExitCancelsOnlyAStopAndNeverReportsSuccess) {
  struct Case {
    int32_t stored;
    int32_t code_when_unset;
    int32_t expected_code;
    int32_t expected_state;
    const char* result;
  };
  const Case cases[] = {
      {kInstCancelled, kInstComponentsInvalid, kInstCancelled, kEventCancelled, "-2"},
      {kInstDownloadFailed, kInstComponentsInvalid, kInstDownloadFailed, kEventError, "-1"},
      {kInstSuccess, kInstComponentsInvalid, kInstComponentsInvalid, kEventError, "-1"},
      {kInstSuccess, kInstRegistryWriteFailed, kInstRegistryWriteFailed, kEventError, "-1"},
  };
  for (const auto& c : cases) {
    ReportCollector reports;
    auto job = MakeJob();
    job->NotifyStart();
    GConfig->exit_code.Set(c.stored);
    EXPECT_EQ(job->BadExit("download fail", c.code_when_unset), c.expected_code);
    EXPECT_EQ(GConfig->exit_code.Get(), c.expected_code);
    EXPECT_EQ(job->lifecycle_state(), c.expected_state);
    EXPECT_EQ(front_end_->events().back().state, c.expected_state);
    ASSERT_FALSE(reports.events().empty());
    EXPECT_EQ(reports.events().back().params.at("result"), c.result);
    EXPECT_EQ(reports.events().back().params.at("error_code"), std::to_string(c.expected_code));
  }
}

TEST_F(InstallImplTest, BadExitRemovesTheProductKeyUnlessAHalfInstalledStoreIsRepaired) {
  for (const bool half_installed : {false, true}) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product_.key() + L"\\Env", L"svid", L"x"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, product_.key(), L"Version", L"3.0.0.0"));
    auto job = MakeJob();
    job->SetInstalledButNotFullyForTesting([=] { return half_installed; });
    GConfig->exit_code.Set(kInstSetupFailed);
    job->BadExit("install comps fail");
    const auto exists = [&](HKEY root) {
      HKEY key = nullptr;
      const bool open = RegOpenKeyExW(root, product_.key().c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) ==
                        ERROR_SUCCESS;
      if (open) RegCloseKey(key);
      return open;
    };
    EXPECT_EQ(exists(HKEY_LOCAL_MACHINE), half_installed);
    EXPECT_EQ(exists(HKEY_CURRENT_USER), half_installed);
  }
}

TEST_F(InstallImplTest, ACancelIsNotKeptAndAnErrorIsKeptAsPaused) {
  auto job = MakeJob();
  job->NotifyInstallStart();
  const std::string begun = KeptState();
  EXPECT_NE(begun.find(R"("status":"paused")"), std::string::npos);
  job->NotifyCancel();
  EXPECT_EQ(KeptState(), begun) << "removed leaves the row as it was";

  auto failing = MakeJob();
  failing->NotifyInstallEnd();
  EXPECT_NE(KeptState().find(R"("status":"Installed")"), std::string::npos);
  failing->NotifyError();
  EXPECT_NE(KeptState().find(R"("status":"paused")"), std::string::npos);
}

TEST_F(InstallImplTest, AJobWhoseFrontEndIsGoneRunsToItsEnd) {
  auto job = MakeJob();
  front_end_.reset();
  job->NotifyStart();
  job->NotifyComplete();
  EXPECT_EQ(job->lifecycle_state(), kEventComplete);
}

TEST_F(InstallImplTest, FilesThatLandLateAreWaitedForUpToFiveSeconds) {
  const fs::path folder = test_support::MakeTempFolder(L"landing");
  const fs::path late = folder / L"late.dll";
  const fs::path present = folder / L"sub";
  fs::create_directories(present);
  on_sleep_ = [&](int sleeps) {
    if (sleeps == 3) std::ofstream(late) << "x";
  };
  auto job = MakeStageJob();
  EXPECT_TRUE(job->WaitForFileLanded({present.wstring(), late.wstring()}));
  EXPECT_EQ(sleeps_, 3);
  EXPECT_EQ(GConfig->exit_code.Get(), 0);

  sleeps_ = 0;
  on_sleep_ = [&](int sleeps) {
    if (sleeps == 5) std::ofstream(folder / L"last.dll") << "x";
  };
  EXPECT_TRUE(job->WaitForFileLanded({(folder / L"last.dll").wstring()})) << "the check after the fifth pause";
  EXPECT_EQ(sleeps_, 5);
}

TEST_F(InstallImplTest, AFileThatNeverLandsStoresItsNameAndLogsItsPath) {
  test_support::LogCapture log;
  const fs::path folder = test_support::MakeTempFolder(L"landing");
  const fs::path missing = folder / L"Application" / L"Pellora.exe";
  auto job = MakeStageJob();
  EXPECT_FALSE(job->WaitForFileLanded({folder.wstring(), missing.wstring(), (folder / L"other").wstring()}));
  EXPECT_EQ(sleeps_, 5);
  EXPECT_EQ(GConfig->exit_code.Get(), kInstExpectedFileMissing);
  EXPECT_EQ(GConfig->error_message, "Pellora.exe");
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("[WaitForFileLanded]: file not found, " + missing.string() + "\n"), std::string::npos) << text;
}

TEST_F(InstallImplTest, NotificationsLogTheirNamesAndTheToastFollowsTheOption) {
  test_support::LogCapture log;
  const fs::path install_folder = test_support::MakeTempFolder(L"toast-install") / L"Morvale" / L"Pellora";
  const std::wstring install_dir_before = GConfig->install_dir;
  GConfig->install_dir = install_folder.wstring();
  auto quiet = MakeJob();
  quiet->NotifyStart();
  const bool icon_without_toast = fs::exists(install_folder / L"notification.ico");
  GConfig->show_install_tips = true;
  auto tipped = MakeJob();
  tipped->NotifyStart();
  tipped->NotifyStart();
  GConfig->show_install_tips = false;
  GConfig->install_dir = install_dir_before;
  EXPECT_FALSE(icon_without_toast);
  EXPECT_TRUE(fs::is_regular_file(install_folder / L"notification.ico")) << "the toast's picture, in the install folder";
  fs::remove_all(install_folder.parent_path().parent_path());
  tipped->BadExit("release 7za fail", kInstReleasePluginFailed);
  const std::string text = log.StopAndRead();
  size_t toasts = 0;
  for (size_t at = text.find("WinToast::initialize fail"); at != std::string::npos;
       at = text.find("WinToast::initialize fail", at + 1)) {
    ++toasts;
  }
  EXPECT_EQ(toasts, 2u) << "one line per toast the option asked for";
  EXPECT_NE(text.find("[NotifyStart]: NotifyStart\n"), std::string::npos);
  EXPECT_NE(text.find("[BadExit]: release 7za fail\n"), std::string::npos);
  EXPECT_NE(text.find("[NotifyError]: NotifyError\n"), std::string::npos);
}
