#include "src/impl/install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include <SQLiteCpp/SQLiteCpp.h>

#include "foundation/places/admin_only_folder.h"
#include "foundation/local_tables/install_states.h"
#include "foundation/local_tables/oem_table.h"
#include "foundation/md5.h"
#include "foundation/places/held_folder.h"
#include "foundation/text_encoding.h"
#include "kits/downloader/download_result.h"
#include "report/trovel_client.h"
#include "src/config/global_config.h"
#include "src/impl/component_list.h"
#include "src/impl/component_list_cache.h"
#include "src/tests/fake_download_kit.h"
#include "src/tests/job_test_support.h"
#include "tests/services/test_services.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"
#include "tests/support/user_work_record.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class TestInstall : public Install {
 public:
  using Install::Install;
  using Install::CheckComponentCache;
  using Install::DoDownload;
  using Install::Download;
  using Install::DownloadWithRetry;
  using Install::EnsureKit;
  using Install::finished_bytes;
  using Install::list_from_cache_;
  using Install::MoveLifecycleTo;
  using Install::RequestCompInfo;
  using Install::ArchivePathOf;
  using Install::TakeCheckedArchive;
  using Install::total_size;
  using Install::UpdateProgress;
  const std::vector<data::Component>& components() const { return components_; }
};

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DownloadStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GConfig->install_action = 1;
    GConfig->sdk_product.clear();
    GConfig->engine_type = 1;
    GConfig->full_install = false;
    GConfig->install_config.client_type = -1;
    GConfig->install_config.app_id = app_id_;
    GConfig->component_dir = folder_.wstring();
    GConfig->data_dir = data_.wstring();
    // Folders a job made in the data folder are administrators' as on
    // Windows (Wine reads every owner as the user).
    SetAdminOnlyFormCheckForTesting([](HANDLE) { return true; });
    ResetResults();
  }
  void TearDown() override {
    ResetResults();
    GConfig->install_action = 0;
    GConfig->engine_type = 0;
    GConfig->sdk_product.clear();
    GConfig->install_config.app_id = std::string();
    GConfig->component_dir.clear();
    GConfig->data_dir.clear();
    SetAdminOnlyFormCheckForTesting(nullptr);
  }
  static void ResetResults() {
    GConfig->exit_code.Set(0);
    std::fill(std::begin(GConfig->detail_codes), std::end(GConfig->detail_codes), 0);
    GConfig->error_message.clear();
    GConfig->error_message_1.clear();
    GConfig->current_component.clear();
  }

  // A component whose archive holds `content`; its MD5 is listed in lower case.
  data::Component Component(const std::string& name, const std::string& content, std::string url = {},
                            ComponentType type = kComponentStoreClient) {
    if (url.empty()) url = "http://127.0.0.1:9/" + name + ".7z";
    return {content.size(), type, name, url, LowerCase(Md5String(content.data(), static_cast<uint32_t>(content.size()))),
            "1.0"};
  }
  fs::path Archive(const std::string& name) const { return folder_ / (name + ".7z"); }

  std::shared_ptr<TestInstall> MakeJob(FakeDownloadKit::Script script) {
    kit_ = std::make_shared<FakeDownloadKit>(std::move(script));
    auto job = std::make_shared<TestInstall>(front_end_);
    job->SetInstalledButNotFullyForTesting([] { return false; });
    job->SetDownloadSeamsForTesting({[this] {
                                       ++requests_;
                                       if (on_request_) on_request_();
                                       return ComponentListAnswer{info_, {}};
                                     },
                                     [this] {
                                       ++kits_made_;
                                       return use_real_kit_ ? MakeSegmentedDownloadKit() : kit_;
                                     },
                                     [this](std::chrono::milliseconds pause) {
                                       std::lock_guard lock(mutex_);
                                       stall_pauses_.push_back(pause);
                                     },
                                     pause_between_attempts_,
                                     [this] {
                                       return std::chrono::system_clock::time_point(
                                           std::chrono::milliseconds(clock_ms_ += clock_step_ms_));
                                     }});
    return job;
  }
  // A job whose component list is `components`, as the request gave it.
  std::shared_ptr<TestInstall> MakeJobWithList(FakeDownloadKit::Script script,
                                               std::vector<data::Component> components) {
    info_ = data::ClientUpdateInfo{"3.0.0.1", std::nullopt, std::move(components)};
    auto job = MakeJob(std::move(script));
    job->MoveLifecycleTo(kEventRequestingComponents);
    EXPECT_TRUE(job->RequestCompInfo());
    return job;
  }

  // The JSON of the run's row in the install-states table, or "". A
  // download-only run names its package after the product kit.
  std::string KeptState() const {
    const auto database = OpenInstallStatesDatabase();
    SQLite::Statement query(*database, "SELECT install_state FROM install_states WHERE package_name=?");
    query.bind(1, GConfig->install_action == 1 ? "com.pckrosdk.install." + GConfig->sdk_product : app_id_);
    return query.executeStep() ? query.getColumn(0).getString() : std::string();
  }

  std::vector<int32_t> EventStates() const {
    std::vector<int32_t> states;
    for (const auto& event : front_end_->events()) states.push_back(event.state);
    return states;
  }

  // Runs the job's Main on a thread of its own, as the front-end does.
  static std::future<int32_t> RunMain(const std::shared_ptr<TestInstall>& job) {
    return std::async(std::launch::async, [job] { return job->Main(); });
  }

  test_support::TestProduct product_;
  const std::string app_id_ = "com.test.download";
  const fs::path folder_ = test_support::MakeTempFolder(L"components");
  const fs::path data_ = test_support::MakeTempFolder(L"data");
  std::shared_ptr<RecordingFrontEnd> front_end_ = std::make_shared<RecordingFrontEnd>();
  std::shared_ptr<FakeDownloadKit> kit_;
  std::optional<data::ClientUpdateInfo> info_;
  std::function<void()> on_request_;
  bool use_real_kit_ = false;
  std::chrono::milliseconds pause_between_attempts_{1};
  // The progress clock starts away from 0 and, by default, stands still.
  std::atomic<int64_t> clock_ms_{1'000'000};
  std::atomic<int64_t> clock_step_ms_{0};
  std::atomic<int> requests_{0}, kits_made_{0};
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> stall_pauses_;
};

// Speed reports of an attempt whose data stops: first data, then nothing
// until the stall recovery stops the kit (or the report budget runs out).
int StallingAttempt(FakeDownloadKit& kit) {
  kit.Speed(4096);
  for (int i = 0; i < 1000 && !kit.stop_requested(); ++i) kit.Speed(0);
  return kit.stop_requested() ? downloader::kDownloadStopped : downloader::kDownloadNetworkError;
}

}  // namespace

TEST_F(DownloadStageTest, FailedAttemptsAreRetriedFifteenTimesAndTheLastResultReturned) {
  const data::Component component = Component("Store", "x");
  auto failing = MakeJob([](FakeDownloadKit&, int attempt) { return attempt < 15 ? 5 : 7; });
  failing->EnsureKit();
  EXPECT_EQ(failing->DownloadWithRetry(component), 7);
  EXPECT_EQ(kit_->starts, 15);
  EXPECT_EQ(kit_->urls.front(), component.url);

  auto third_time = MakeJob([](FakeDownloadKit&, int attempt) { return attempt < 3 ? 5 : 0; });
  third_time->EnsureKit();
  EXPECT_EQ(third_time->DownloadWithRetry(component), 0);
  EXPECT_EQ(kit_->starts, 3);
}

TEST_F(DownloadStageTest, AStopEndsTheRunningAttemptWithoutRetry) {
  std::promise<void> running;
  auto job = MakeJob([&](FakeDownloadKit& kit, int) {
    running.set_value();
    return kit.WaitForStop();
  });
  job->EnsureKit();
  auto result = std::async(std::launch::async, [&] { return job->DownloadWithRetry(Component("Store", "x")); });
  running.get_future().wait();
  job->Stop();
  EXPECT_EQ(result.get(), downloader::kDownloadStopped);
  EXPECT_EQ(kit_->GetState(), downloader::kStateStopped);
  EXPECT_EQ(kit_->starts, 1);
}

// Stop only asks: a download slow to end (a resumed one first digests what
// an earlier run wrote) holds neither the caller nor the exit's bound.
TEST_F(DownloadStageTest, StopReturnsWhileTheDownloadIsStillEnding) {
  std::promise<void> running;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto job = MakeJob([&](FakeDownloadKit& kit, int) {
    running.set_value();
    kit.WaitForStop();
    released.wait();
    return static_cast<int>(downloader::kDownloadStopped);
  });
  job->EnsureKit();
  auto result = std::async(std::launch::async,
                           [&] { return job->DownloadWithRetry(Component("Store", "x")); });
  running.get_future().wait();
  auto stopped = std::async(std::launch::async, [&] { job->Stop(); });
  const bool returned = stopped.wait_for(60s) == std::future_status::ready;
  EXPECT_EQ(kit_->stops, 1);
  EXPECT_EQ(kit_->GetState(), downloader::kStateDownloading) << "the download is still ending";
  release.set_value();
  EXPECT_TRUE(returned) << "Stop waited for the download";
  EXPECT_EQ(result.get(), downloader::kDownloadStopped);
}

TEST_F(DownloadStageTest, AStopDuringThePauseBetweenAttemptsEndsTheRetriesAtOnce) {
  pause_between_attempts_ = 10min;
  auto job = MakeJob([](FakeDownloadKit&, int) { return 5; });
  job->EnsureKit();
  std::promise<void> between;
  std::once_flag once;
  kit_->on_stop = [&] { std::call_once(once, [&] { between.set_value(); }); };
  auto result = std::async(std::launch::async, [&] { return job->DownloadWithRetry(Component("Store", "x")); });
  between.get_future().wait();
  job->Stop();
  ASSERT_EQ(result.wait_for(60s), std::future_status::ready) << "the pause must give way to the stop";
  EXPECT_EQ(result.get(), downloader::kDownloadStopped);
  EXPECT_EQ(kit_->starts, 1);
}

TEST_F(DownloadStageTest, AStalledAttemptIsPausedThreeTimesThenRestarted) {
  auto job = MakeJob([](FakeDownloadKit& kit, int attempt) {
    if (attempt == 1) return StallingAttempt(kit);
    return static_cast<int>(downloader::kDownloadOk);
  });
  job->EnsureKit();
  EXPECT_EQ(job->DownloadWithRetry(Component("Store", "x")), 0);
  EXPECT_EQ(kit_->starts, 2);
  EXPECT_EQ(kit_->pauses, 3);
  EXPECT_EQ(kit_->resumes, 3);
  EXPECT_EQ(stall_pauses_, std::vector<std::chrono::milliseconds>(3, 1000ms));
}

TEST_F(DownloadStageTest, AStallRestartOnTheLastAttemptFailsTheDownloadSoWinHttpTakesOver) {
  const int closed_port = test_services::ClosedPort();
  const data::Component component =
      Component("Store", "x", "http://127.0.0.1:" + std::to_string(closed_port) + "/Store.7z");
  auto job = MakeJob([](FakeDownloadKit& kit, int) { return StallingAttempt(kit); });
  ASSERT_TRUE(job->CheckComponentCache()) << "takes the folder the archive goes to";
  job->EnsureKit();
  EXPECT_FALSE(job->DoDownload(component));
  EXPECT_EQ(kit_->starts, 15);
  EXPECT_EQ(GConfig->exit_code.Get(), kInstDownloadFailed) << "not a stop by the user";
  EXPECT_EQ(GConfig->detail_codes[0], downloader::kDownloadNetworkError);
  EXPECT_EQ(GConfig->detail_codes[2], 404) << "the WinHTTP fallback ran and got no answer";
}

TEST_F(DownloadStageTest, AUserPauseHoldsTheDownloadWithoutStallHandlingAndSendsPaused) {
  std::shared_ptr<TestInstall> job;
  job = MakeJob([&](FakeDownloadKit& kit, int) {
    kit.Speed(4096);
    job->Pause();
    kit.Progress(100, 40);
    for (int i = 0; i < 100; ++i) kit.Speed(0);
    job->Resume();
    kit.Speed(4096);
    return static_cast<int>(downloader::kDownloadOk);
  });
  job->EnsureKit();
  EXPECT_EQ(job->DownloadWithRetry(Component("Store", "x")), 0);
  EXPECT_EQ(kit_->pauses, 1) << "only the user's";
  EXPECT_EQ(kit_->resumes, 1);
  EXPECT_TRUE(stall_pauses_.empty());
  const std::string kept = KeptState();
  EXPECT_TRUE(Contains(kept, R"("status":"paused")")) << kept;
  EXPECT_TRUE(Contains(kept, R"("percent":"")")) << kept;
}

TEST_F(DownloadStageTest, AProgressReportThatComesWhileTheKitPausesSendsPaused) {
  std::shared_ptr<TestInstall> job;
  job = MakeJob([&](FakeDownloadKit& kit, int) {
    kit.Speed(4096);
    // The kit's progress thread reports the pause before the kit's Pause
    // has returned to the job.
    kit.on_pause = [&kit] { kit.Progress(100, 40); };
    job->Pause();
    kit.on_pause = nullptr;
    job->Resume();
    return static_cast<int>(downloader::kDownloadOk);
  });
  job->EnsureKit();
  EXPECT_EQ(job->DownloadWithRetry(Component("Store", "x")), 0);
  const std::string kept = KeptState();
  EXPECT_TRUE(Contains(kept, R"("status":"paused")")) << kept;
  EXPECT_TRUE(Contains(kept, R"("percent":"")")) << kept;
}

TEST_F(DownloadStageTest, AResumedPauseThatNoReportSawLeavesNoPausedForALaterStallPause) {
  std::shared_ptr<TestInstall> job;
  job = MakeJob([&](FakeDownloadKit& kit, int) {
    kit.Speed(4096);
    job->Pause();
    job->Resume();
    // Later the stall recovery pauses the kit, and a report comes meanwhile.
    kit.on_pause = [&kit] { kit.Progress(100, 40); };
    kit.Pause();
    kit.on_pause = nullptr;
    kit.Resume();
    return static_cast<int>(downloader::kDownloadOk);
  });
  job->EnsureKit();
  EXPECT_EQ(job->DownloadWithRetry(Component("Store", "x")), 0);
  EXPECT_EQ(kit_->pauses, 2);
  EXPECT_EQ(KeptState(), "") << "no paused status went out";
}

TEST_F(DownloadStageTest, ProgressIsSpacedHalfASecondApartAndNeverNaN) {
  auto job = MakeJobWithList(nullptr, {Component("A", std::string(100, 'a')), Component("B", std::string(300, 'b'))});
  EXPECT_EQ(job->total_size(), 400u);
  job->UpdateProgress(10, 100, kComponentStoreClient);
  EXPECT_EQ(job->lifecycle_state(), kEventDownloading);
  EXPECT_TRUE(front_end_->events().empty()) << "the first call only starts the clock";

  clock_ms_ += 499;
  job->UpdateProgress(20, 100, kComponentStoreClient);
  EXPECT_TRUE(front_end_->events().empty());
  clock_ms_ += 1;
  job->UpdateProgress(50, 100, kComponentEngine);
  auto events = front_end_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].state, kEventDownloading);
  EXPECT_EQ(events[0].component_type, kComponentEngine);
  EXPECT_DOUBLE_EQ(*events[0].percent, 12.5);
  const std::string kept = KeptState();
  EXPECT_TRUE(Contains(kept, R"("completedLength":"50")")) << kept;
  EXPECT_TRUE(Contains(kept, R"("percent":"0.125000")")) << kept;
  EXPECT_TRUE(Contains(kept, R"("totalLength":"400")")) << kept;

  auto empty = MakeJobWithList(nullptr, {Component("Z", "")});
  EXPECT_EQ(empty->total_size(), 0u);
  empty->UpdateProgress(100, 0, kComponentStoreClient);
  clock_ms_ += 500;
  empty->UpdateProgress(100, 0, kComponentStoreClient);
  events = front_end_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(std::isnan(*events[1].percent));
  EXPECT_EQ(*events[1].percent, 0);
}

TEST_F(DownloadStageTest, TheCacheCheckKeepsGoodArchivesAndDeletesWrongOnes) {
  test_support::LogCapture log;
  const std::string good = Bytes(1000, 1);
  WriteFile(Archive("Good"), good);
  WriteFile(Archive("Wrong"), "stale");
  auto job = MakeJobWithList(nullptr, {Component("Good", good), Component("Wrong", "fresh"), Component("Absent", "a")});
  EXPECT_FALSE(job->CheckComponentCache());
  EXPECT_TRUE(fs::exists(Archive("Good")));
  EXPECT_FALSE(fs::exists(Archive("Wrong")));

  WriteFile(Archive("Wrong"), "fresh");
  WriteFile(Archive("Absent"), "a");
  EXPECT_TRUE(job->CheckComponentCache());
  const std::string text = log.StopAndRead();
  const std::string md5 = Md5String(good.data(), static_cast<uint32_t>(good.size()));
  EXPECT_TRUE(Contains(text, "[CheckComponentCache]: Good.7z already download md5 " + md5 + "\n")) << text;
}

TEST_F(DownloadStageTest, ArchivesAllPresentNeedNoDownloadAndNoProgress) {
  ReportCollector reports;
  WriteFile(Archive("Store"), "store");
  WriteFile(Archive("Engine"), "engine");
  info_ = data::ClientUpdateInfo{"3.0.0.1", "exp-7",
                                 {Component("Store", "store"), Component("Cloud", "c", {}, kComponentCloudGame),
                                  Component("Engine", "engine", {}, kComponentEngine)}};
  auto job = MakeJob(nullptr);
  EXPECT_EQ(job->Main(), 0);
  EXPECT_EQ(kits_made_, 0);
  EXPECT_EQ(job->components().size(), 2u) << "the cloud-game component is filtered out";
  EXPECT_EQ(EventStates(), (std::vector<int32_t>{kEventStart, kEventComplete}));
  EXPECT_EQ(GConfig->install_config.pellora_main_version, "3.0.0.1");
  EXPECT_EQ(GetExperimentId(), "exp-7");
  const auto names = reports.names();
  EXPECT_EQ(names, (std::vector<std::string>{"installer_request_start", "installer_download_start",
                                             "installer_download_complete"}));
}

// A run that continues a recorded install asks for no list: it fetches the
// archives of the components whose setups are still to run, and nothing of
// those set up before.
TEST_F(DownloadStageTest, AContinuedInstallFetchesOnlyTheArchivesOfTheSetupsStillToRun) {
  GConfig->install_dir = product_.install_root().wstring();
  auto job = MakeJob([](FakeDownloadKit& kit, int) {
    kit.FinishWith("store");
    return static_cast<int>(downloader::kDownloadOk);
  });
  job->ContinuePendingInstall(
      {.form = PendingInstall::Form::kWhole,
       .values = {.main_version = "5.0.0.9", .experiment_id = "exp-recorded"},
       .choices = {.install_dir = GConfig->install_dir, .data_dir = GConfig->data_dir},
       .components = {Component("Engine", "engine", {}, kComponentEngine), Component("Store", "store")},
       .setups_completed = 1});

  EXPECT_EQ(job->Main(), 0) << GConfig->error_message;

  EXPECT_EQ(requests_, 0) << "the recorded list is installed";
  EXPECT_EQ(kit_->urls, std::vector<std::string>{"http://127.0.0.1:9/Store.7z"});
  EXPECT_FALSE(fs::exists(Archive("Engine")));
  EXPECT_EQ(test_support::ReadFileBytes(Archive("Store")), "store");
  EXPECT_EQ(job->total_size(), 5u) << "what is left to fetch";
  EXPECT_EQ(GConfig->install_config.pellora_main_version, "5.0.0.9");
  EXPECT_EQ(GetExperimentId(), "exp-recorded");
  GConfig->install_dir.clear();
}

TEST_F(DownloadStageTest, AWrongArchiveIsFetchedAgainAndThePresentOnesCountAsDone) {
  clock_step_ms_ = 600;  // every progress call after the first is sent
  WriteFile(Archive("Store"), "store");
  WriteFile(Archive("Engine"), "stale engine");
  const std::string engine = Bytes(4000, 2);
  info_ = data::ClientUpdateInfo{"3.0.0.1", std::nullopt,
                                 {Component("Store", "store"), Component("Engine", engine, {}, kComponentEngine),
                                  Component("Android", "android", {}, kComponentAndroidSubsystem)}};
  WriteFile(Archive("Android"), "android");
  auto job = MakeJob([&](FakeDownloadKit& kit, int) {
    kit.Progress(static_cast<int64_t>(engine.size()), 2000);
    kit.FinishWith(engine);
    kit.Progress(static_cast<int64_t>(engine.size()), static_cast<int64_t>(engine.size()));
    return static_cast<int>(downloader::kDownloadOk);
  });
  EXPECT_EQ(job->Main(), 0);
  EXPECT_EQ(kit_->starts, 1);
  EXPECT_EQ(kit_->urls, std::vector<std::string>{info_->components[1].url});
  EXPECT_EQ(test_support::ReadFileBytes(Archive("Engine")), engine);
  EXPECT_EQ(job->finished_bytes(), job->total_size());
  EXPECT_GE(kit_->thread_count, 1);

  // Store counted at 100 % (the clock's start), the engine halfway, then
  // whole, then the present Android archive at 100 %.
  std::vector<double> percents;
  for (const auto& event : front_end_->events()) {
    if (event.state == kEventDownloading) percents.push_back(*event.percent);
  }
  const double total = 5.0 + 4000 + 7;
  EXPECT_EQ(percents.size(), 3u);
  ASSERT_GE(percents.size(), 2u);
  EXPECT_DOUBLE_EQ(percents[0], (5 + 2000) / total * 100);
  EXPECT_DOUBLE_EQ(percents.back(), 100.0);
  EXPECT_EQ(EventStates().back(), kEventComplete);
  EXPECT_TRUE(GConfig->current_component.empty());
}

TEST_F(DownloadStageTest, TheWinHttpFallbackResetsTheCodeAndDropsTheKitsPartialData) {
  test_services::Session session;
  const std::string content = Bytes(70000, 3);
  const data::Component component = Component("Store", content, session.PutFile("Store.7z", content));
  WriteFile(Archive("Store").wstring() + L".partial", "half");
  WriteFile(Archive("Store").wstring() + L".partial.index", "{}");
  auto job = MakeJobWithList([](FakeDownloadKit&, int) { return 5; }, {component});
  GConfig->detail_codes[1] = 77;
  GConfig->detail_codes[2] = 88;
  EXPECT_EQ(job->Main(), 0);
  EXPECT_EQ(kit_->starts, 15);
  EXPECT_EQ(GConfig->exit_code.Get(), 0);
  EXPECT_EQ(GConfig->detail_codes[0], 0);
  EXPECT_EQ(GConfig->detail_codes[1], 77) << "the fallback leaves the other details alone";
  EXPECT_EQ(GConfig->detail_codes[2], 88);
  EXPECT_EQ(test_support::ReadFileBytes(Archive("Store")), content);
  EXPECT_FALSE(fs::exists(Archive("Store").wstring() + L".partial"));
  EXPECT_FALSE(fs::exists(Archive("Store").wstring() + L".partial.index"));
  EXPECT_EQ(job->lifecycle_state(), kEventComplete);
}

// The kit's partial data is the next run's to continue (or the resumed
// task's): a fallback that fails too leaves it as it was, and its own
// partial file goes.
TEST_F(DownloadStageTest, AFailedFallbackKeepsTheKitsPartialDataForTheNextRun) {
  test_services::Session session;
  session.PutFile("other.7z", "x");
  const std::string missing_url = test_services::BaseUrl("files_http") + "/" + session.name() + "/Store.7z";
  const std::wstring partial = Archive("Store").wstring() + L".partial";
  WriteFile(partial, "half");
  WriteFile(partial + L".index", "{}");
  auto job = MakeJobWithList([](FakeDownloadKit&, int) { return static_cast<int>(downloader::kDownloadNetworkError); },
                             {Component("Store", "store", missing_url)});
  EXPECT_EQ(job->Main(), kInstDownloadFailed);
  EXPECT_EQ(GConfig->detail_codes[2], 404) << "the fallback ran";
  EXPECT_EQ(test_support::ReadFileBytes(partial), "half");
  EXPECT_EQ(test_support::ReadFileBytes(partial + L".index"), "{}");
  EXPECT_FALSE(fs::exists(Archive("Store").wstring() + L".winhttp.partial"));
  EXPECT_FALSE(fs::exists(Archive("Store")));
}

TEST_F(DownloadStageTest, BothClientsFailingStoreTheirCodes) {
  test_services::Session session;
  session.PutFile("other.7z", "x");
  const std::string missing_url = test_services::BaseUrl("files_http") + "/" + session.name() + "/Store.7z";
  auto job = MakeJobWithList([](FakeDownloadKit&, int) { return 5; }, {Component("Store", "store", missing_url)});
  EXPECT_EQ(job->Main(), kInstDownloadFailed);
  EXPECT_EQ(GConfig->detail_codes[0], 5);
  EXPECT_EQ(GConfig->detail_codes[1], 0);
  EXPECT_EQ(GConfig->detail_codes[2], 404);
  EXPECT_EQ(GConfig->current_component, "Store");
  EXPECT_EQ(job->lifecycle_state(), kEventError);
}

TEST_F(DownloadStageTest, AnArchiveWithTheWrongMd5FailsWithSeven) {
  test_support::LogCapture log;
  const data::Component component = Component("Store", "expected");
  auto job = MakeJobWithList(
      [](FakeDownloadKit& kit, int) {
        kit.FinishWith("tampered");
        return static_cast<int>(downloader::kDownloadOk);
      },
      {component});
  EXPECT_EQ(job->Main(), kInstMd5Mismatch);
  const std::string local = Md5String("tampered", 8);
  EXPECT_EQ(GConfig->detail_codes[0], 1) << "the compared file existed";
  EXPECT_EQ(GConfig->error_message, component.url);
  EXPECT_EQ(GConfig->error_message_1, local);
  EXPECT_FALSE(fs::exists(Archive("Store"))) << "a wrong download never takes the archive's name";
  EXPECT_FALSE(fs::exists(Archive("Store").wstring() + L".partial")) << "nor is it kept to be continued";
  EXPECT_EQ(job->lifecycle_state(), kEventError);
  const std::string text = log.StopAndRead();
  EXPECT_TRUE(Contains(
      text, "[PlaceDownloadedArchive]: compare md5 fail, local md5 " + local + ", expect md5 " + component.md5 + "\n"))
      << text;
  EXPECT_TRUE(Contains(text, "[BadExit]: download fail\n"));
}

TEST_F(DownloadStageTest, AStopEndsTheStageWith102AndCancels) {
  const data::Component component = Component("Store", "store");
  // Stopped while the kit downloads.
  std::promise<void> running;
  auto job = MakeJobWithList(
      [&](FakeDownloadKit& kit, int) {
        running.set_value();
        return kit.WaitForStop();
      },
      {component});
  auto main = RunMain(job);
  running.get_future().wait();
  job->Stop();
  EXPECT_EQ(main.get(), kInstCancelled);
  EXPECT_EQ(kit_->starts, 1);
  EXPECT_EQ(job->lifecycle_state(), kEventCancelled);
  EXPECT_EQ(EventStates().back(), kEventCancelled);
  EXPECT_FALSE(fs::exists(Archive("Store")));

  // Paused before the first download, then stopped: nothing is downloaded.
  ResetResults();
  info_ = data::ClientUpdateInfo{"3.0.0.1", std::nullopt, {component}};
  std::promise<void> requested;
  on_request_ = [&] { requested.set_value(); };
  auto paused = MakeJob([](FakeDownloadKit&, int) { return static_cast<int>(downloader::kDownloadOk); });
  paused->Pause();
  auto paused_main = RunMain(paused);
  requested.get_future().wait();
  paused->Stop();
  EXPECT_EQ(paused_main.get(), kInstCancelled);
  EXPECT_EQ(kit_->starts, 0);
  EXPECT_EQ(paused->lifecycle_state(), kEventCancelled);
}

TEST_F(DownloadStageTest, AResumeLetsADownloadPausedBeforeItBeganGoOn) {
  const data::Component component = Component("Store", "store");
  info_ = data::ClientUpdateInfo{"3.0.0.1", std::nullopt, {component}};
  std::promise<void> requested;
  on_request_ = [&] { requested.set_value(); };
  auto job = MakeJob([](FakeDownloadKit& kit, int) {
    kit.FinishWith("store");
    return static_cast<int>(downloader::kDownloadOk);
  });
  job->Pause();
  auto main = RunMain(job);
  requested.get_future().wait();
  job->Resume();
  EXPECT_EQ(main.get(), 0);
  EXPECT_EQ(kit_->starts, 1);
}

TEST_F(DownloadStageTest, AProductKitRunKeepsTheListForTheInstallOnlyRun) {
  GConfig->sdk_product = "TestKit";
  const data::ClientUpdateInfo cached{"2.0.0.9", "cached-exp", {Component("Store", "store")}};
  const ComponentListCache lists(data_.wstring());
  oem::OemTable table(TrovelClient::TrovelDeviceId);
  const uint64_t channel = GConfig->install_config.channel_id.value_or(0);

  // Nothing kept: the service is asked and its list is kept where only
  // administrators can write (and in the OEM table for the product's other
  // programs).
  info_ = cached;
  auto first = MakeJob(nullptr);
  first->MoveLifecycleTo(kEventRequestingComponents);
  EXPECT_TRUE(first->RequestCompInfo());
  EXPECT_EQ(requests_, 1);
  ASSERT_TRUE(lists.Get(channel).has_value());
  EXPECT_EQ(nlohmann::json(*lists.Get(channel)), nlohmann::json(cached));
  ASSERT_TRUE(table.GetClientUpdateInfo(channel).has_value());
  EXPECT_EQ(nlohmann::json(*table.GetClientUpdateInfo(channel)), nlohmann::json(cached));

  // Kept: the service is not asked; the list is written back unchanged.
  info_ = data::ClientUpdateInfo{"9.9.9.9", std::nullopt, {Component("Other", "o")}};
  auto second = MakeJob(nullptr);
  second->MoveLifecycleTo(kEventRequestingComponents);
  EXPECT_TRUE(second->RequestCompInfo());
  EXPECT_EQ(requests_, 1);
  EXPECT_EQ(second->components().front().name, "Store");
  EXPECT_FALSE(second->list_from_cache_) << "only the install stage's read counts";
  EXPECT_EQ(nlohmann::json(*lists.Get(channel)), nlohmann::json(cached));

  // The install stage of an install-only run reads the kept list.
  auto installing = MakeJob(nullptr);
  installing->MoveLifecycleTo(kEventInstallStart);
  EXPECT_TRUE(installing->RequestCompInfo());
  EXPECT_TRUE(installing->list_from_cache_);
  EXPECT_EQ(requests_, 1);

  GConfig->sdk_product.clear();
  auto plain = MakeJob(nullptr);
  plain->MoveLifecycleTo(kEventInstallStart);
  EXPECT_FALSE(plain->RequestCompInfo()) << "without a product kit the install stage has no list of its own";
}

// The user's "OTable.db" is the user's to write: a list planted there decides
// nothing. The download stage asks the service, the install stage of an
// install-only run has no list.
TEST_F(DownloadStageTest, AListInTheUsersOemTableIsNoList) {
  GConfig->sdk_product = "TestKit";
  const uint64_t channel = GConfig->install_config.channel_id.value_or(0);
  oem::OemTable table(TrovelClient::TrovelDeviceId);
  table.SetClientUpdateInfo(channel, {"6.6.6.6", std::nullopt, {Component("Planted", "planted")}});

  auto installing = MakeJob(nullptr);
  installing->MoveLifecycleTo(kEventInstallStart);
  EXPECT_FALSE(installing->RequestCompInfo());
  EXPECT_TRUE(installing->components().empty());

  info_ = data::ClientUpdateInfo{"3.0.0.1", std::nullopt, {Component("Store", "s")}};
  auto fetching = MakeJob(nullptr);
  fetching->MoveLifecycleTo(kEventRequestingComponents);
  EXPECT_TRUE(fetching->RequestCompInfo());
  EXPECT_EQ(requests_, 1) << "the service was asked";
  ASSERT_EQ(fetching->components().size(), 1u);
  EXPECT_EQ(fetching->components().front().name, "Store");
}

// The kept lists' folder made a link to a folder of the user's, or a list
// file a link to the user's file: neither is read, and the user's files are
// neither written nor removed.
TEST_F(DownloadStageTest, KeptListsBehindALinkAreNoListsAndNothingIsWrittenThroughIt) {
  GConfig->sdk_product = "TestKit";
  const uint64_t channel = GConfig->install_config.channel_id.value_or(0);
  const std::string planted =
      nlohmann::json(data::ClientUpdateInfo{"6.6.6.6", std::nullopt, {Component("Planted", "planted")}}).dump();
  const fs::path outside = test_support::MakeLinkTarget();
  WriteFile(outside / ComponentListFileName(channel), planted);
  ASSERT_TRUE(test_support::MakeFolderLink(data_ / L"component_lists", outside));
  const ComponentListCache lists(data_.wstring());

  EXPECT_FALSE(lists.Get(channel).has_value());
  EXPECT_FALSE(lists.Set(channel, {"3.0.0.1", std::nullopt, {Component("Store", "s")}}));
  lists.Forget(channel);
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));
  EXPECT_EQ(test_support::ReadFileBytes(outside / ComponentListFileName(channel)), planted);
  EXPECT_TRUE(test_support::RemovedAsALink(data_ / L"component_lists"));

  // A list file that is a link to the user's file.
  const fs::path other_data = test_support::MakeTempFolder(L"lists-data");
  const ComponentListCache other(other_data.wstring());
  ASSERT_TRUE(other.Set(channel, {"3.0.0.1", std::nullopt, {Component("Store", "s")}}));
  const fs::path file = other_data / L"component_lists" / ComponentListFileName(channel);
  fs::remove(file);
  ASSERT_TRUE(test_support::MakeFileLink(file, outside / ComponentListFileName(channel)));
  EXPECT_FALSE(other.Get(channel).has_value());
  other.Set(channel, {"3.0.0.1", std::nullopt, {Component("Store", "s")}});
  other.Forget(channel);
  EXPECT_EQ(test_support::ReadFileBytes(outside / ComponentListFileName(channel)), planted);
}

TEST_F(DownloadStageTest, AListNamingAFileOutsideTheComponentFolderIsRefused) {
  info_ = data::ClientUpdateInfo{"3.0.0.1", std::nullopt, {Component("Store", "s"), Component("..\\..\\evil", "e")}};
  auto job = MakeJob(nullptr);
  EXPECT_EQ(job->Main(), kInstComponentsInvalid);
  EXPECT_EQ(kits_made_, 0);
  EXPECT_EQ(job->lifecycle_state(), kEventError);
}

// The install stage of an install-only run takes the list from the kept
// lists: it passes the same check as an answer all the same.
TEST_F(DownloadStageTest, ACachedListNamingADeviceOrAnAliasIsRefused) {
  GConfig->sdk_product = "TestKit";
  const ComponentListCache table(data_.wstring());
  const uint64_t channel = GConfig->install_config.channel_id.value_or(0);
  for (const char* name : {"CON", "nul.7z", "Com1", "LPT9.tar.gz", "AUX ", "Store.", "COM\u00B2"}) {
    SCOPED_TRACE(name);
    ResetResults();
    table.Set(channel, {"2.0.0.9", std::nullopt, {Component("Store", "s"), Component(name, "e")}});
    auto installing = MakeJob(nullptr);
    installing->MoveLifecycleTo(kEventInstallStart);
    EXPECT_FALSE(installing->RequestCompInfo());
    EXPECT_EQ(GConfig->exit_code.Get(), kInstComponentsInvalid);
    EXPECT_TRUE(installing->components().empty());
  }
  table.Set(channel, {"2.0.0.9", std::nullopt, {Component("Store", "s")}});
  auto installing = MakeJob(nullptr);
  installing->MoveLifecycleTo(kEventInstallStart);
  EXPECT_TRUE(installing->RequestCompInfo()) << "a plain list still passes";
}

// 0 when `path` could be opened for writing (with every sharing a writer can
// offer), else the error.
DWORD WriterOpenError(const fs::path& path) {
  ScopedFileHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  return writer ? 0 : GetLastError();
}

// The real kit digests the archive while it arrives and hands it over held:
// the install stage of the run takes the very handle, and no writer got in
// from the first byte on.
TEST_F(DownloadStageTest, AnArchiveDigestedWhileItDownloadedIsHeldForTheInstallStage) {
  test_support::LogCapture log;
  test_services::Session session;
  const std::string store = Bytes(3 << 20, 6);
  use_real_kit_ = true;
  GConfig->install_action = 0;  // download and install
  const data::Component component = Component("Store", store, session.PutFile("Store.7z", store));
  auto job = MakeJobWithList(nullptr, {component});
  ASSERT_TRUE(job->Download());
  EXPECT_EQ(WriterOpenError(Archive("Store")), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  ScopedFileHandle held = job->TakeCheckedArchive(job->ArchivePathOf(component), component.md5);
  ASSERT_TRUE(held);
  EXPECT_TRUE(Md5DigestsEqual(Md5OpenFile(held.get()), component.md5));
  held.reset();
  EXPECT_EQ(WriterOpenError(Archive("Store")), 0u);
  const std::string text = log.StopAndRead();
  EXPECT_TRUE(Contains(text, "Store.7z digested while it downloaded")) << text;
}

TEST_F(DownloadStageTest, AnArchiveDigestedWhileItDownloadedWithTheWrongMd5FailsWithSeven) {
  test_services::Session session;
  const std::string served = Bytes(2 << 20, 7);
  use_real_kit_ = true;
  data::Component component = Component("Store", "expected", session.PutFile("Store.7z", served));
  component.size = served.size();
  auto job = MakeJobWithList(nullptr, {component});
  EXPECT_EQ(job->Main(), kInstMd5Mismatch);
  EXPECT_EQ(GConfig->detail_codes[0], 1);
  EXPECT_EQ(GConfig->error_message_1, Md5String(served.data(), static_cast<uint32_t>(served.size())));
  EXPECT_FALSE(fs::exists(Archive("Store"))) << "compared before it is moved into place";
  EXPECT_FALSE(fs::exists(Archive("Store").wstring() + L".partial"));
  EXPECT_FALSE(fs::exists(Archive("Store").wstring() + L".partial.index"));
}

// A file the kit handed over for another target is not this archive: the
// stage gets the archive through its fallback and checks that.
TEST_F(DownloadStageTest, AFinishedDownloadOfAnotherTargetIsNotTakenAsTheArchivesDigest) {
  test_services::Session session;
  const std::string store = Bytes(1 << 20, 8);
  GConfig->install_action = 0;  // download and install: the checked archive is held
  auto job = MakeJobWithList([&](FakeDownloadKit&, int) { return static_cast<int>(downloader::kDownloadOk); },
                             {Component("Store", store, session.PutFile("Store.7z", store))});
  kit_->finished = downloader::FinishedDownload{{}, "00000000000000000000000000000000", folder_ / "Other.7z"};
  ASSERT_TRUE(job->Download());
  EXPECT_EQ(kit_->starts, 1);
  ScopedFileHandle held =
      job->TakeCheckedArchive(job->ArchivePathOf(job->components()[0]), Md5String(store.data(), 1 << 20));
  ASSERT_TRUE(held);
  EXPECT_TRUE(Md5DigestsEqual(Md5OpenFile(held.get()), Md5String(store.data(), 1 << 20)));
}

// The download-only run with the real kit against the local file server: the
// stage alone brings the job to its end.
TEST_F(DownloadStageTest, ADownloadOnlyRunDownloadsEveryArchiveAndCompletes) {
  ReportCollector reports;
  test_services::Session session;
  const std::string store = Bytes(3 << 20, 4);
  const std::string engine = Bytes(200000, 5);
  use_real_kit_ = true;
  info_ = data::ClientUpdateInfo{
      "3.0.0.1", std::nullopt,
      {Component("Store", store, session.PutFile("Store.7z", store)),
       Component("Engine", engine, session.PutFile("Engine.7z", engine), kComponentEngine)}};
  auto job = MakeJob(nullptr);
  EXPECT_EQ(job->Main(), 0);
  EXPECT_EQ(GConfig->exit_code.Get(), 0);
  EXPECT_EQ(job->lifecycle_state(), kEventComplete);
  EXPECT_EQ(test_support::ReadFileBytes(Archive("Store")), store);
  EXPECT_EQ(test_support::ReadFileBytes(Archive("Engine")), engine);
  EXPECT_FALSE(fs::exists(Archive("Store").wstring() + L".partial"));

  const auto states = EventStates();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), kEventStart);
  EXPECT_EQ(states.back(), kEventComplete);
  EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
  const auto names = reports.names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "installer_stage"), 4) << "begin and end per archive";
  EXPECT_EQ(names.back(), "installer_download_complete");
  EXPECT_TRUE(Contains(KeptState(), R"("status":"paused")")) << "the stage's last status, complete, is kept as paused";
}

// Before the first download the component folder in the data folder and each
// component's extraction folder are the installer's own: what someone else
// made there is not adopted. They, and the download directory given on the
// command line (which stays the user's), are held from then on.
TEST_F(DownloadStageTest, TheFoldersOfTheComponentsAreTakenAndHeldBeforeTheFirstDownload) {
  const fs::path component_root = data_ / L"Component";
  fs::create_directories(component_root / L"Store");
  WriteFile(component_root / L"Store.7z.partial.index", "planted");
  WriteFile(component_root / L"Store" / L"Setup.exe", "planted");
  SetAdminOnlyFormCheckForTesting([](HANDLE) { return false; });  // someone else made them
  bool checked = false;
  auto job = MakeJobWithList(
      [&](FakeDownloadKit& kit, int) {
        checked = true;
        EXPECT_FALSE(fs::exists(component_root / L"Store.7z.partial.index"));
        EXPECT_TRUE(fs::is_directory(component_root / L"Store"));
        EXPECT_FALSE(fs::exists(component_root / L"Store" / L"Setup.exe"));
        EXPECT_TRUE(fs::is_directory(component_root / L"Engine"));
        for (const fs::path& folder : {component_root, component_root / L"Store", folder_}) {
          EXPECT_FALSE(test_support::CanRename(folder)) << "held: " << folder.string();
        }
        kit.FinishWith("store");
        return static_cast<int>(downloader::kDownloadOk);
      },
      {Component("Store", "store"), Component("Engine", "engine", {}, kComponentEngine)});
  WriteFile(Archive("Engine"), "engine");

  ASSERT_TRUE(job->Download()) << GConfig->error_message;
  EXPECT_TRUE(checked);
  EXPECT_EQ(test_support::ReadFileBytes(Archive("Store")), "store") << "the user's download directory is used";
  job.reset();
  EXPECT_TRUE(test_support::CanRename(folder_));
}

// The archives' folder may be the user's (the download directory given on
// the command line): an archive's name there, or the name of its partial
// file, planted as a link (a Unix symbolic link stands for a symbolic link
// or junction under Wine) is neither read, digested nor written through, and
// what it names stays as it was.
TEST_F(DownloadStageTest, NoLinkAtAnArchivesNameIsReadOrWrittenThrough) {
  test_services::Session session;
  const std::string store = Bytes(1 << 20, 9);
  const fs::path victim_folder = test_support::MakeTempFolder(L"download-victim");
  const fs::path victim = victim_folder / L"Store.7z";
  const struct {
    const char* name;
    std::wstring planted;
  } cases[] = {{"the archive", L"Store.7z"}, {"its partial file", L"Store.7z.partial"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetResults();
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    // The victim holds the very archive: followed, the link would pass.
    WriteFile(victim, store);
    ASSERT_TRUE(test_support::MakeFileLink(folder_ / c.planted, victim));
    use_real_kit_ = true;
    auto job = MakeJobWithList(nullptr, {Component("Store", store, session.PutFile("Store.7z", store))});

    const bool all_present = job->CheckComponentCache();
    const bool downloaded = all_present || job->Download();

    EXPECT_FALSE(all_present) << "an archive behind a link is no archive";
    EXPECT_EQ(test_support::ReadFileBytes(victim), store) << "what the link names is left alone";
    if (downloaded) {
      EXPECT_FALSE(test_support::IsLink(Archive("Store")));
      EXPECT_EQ(test_support::ReadFileBytes(Archive("Store")), store);
    } else {
      EXPECT_EQ(GConfig->exit_code.Get(), kInstDownloadFailed) << "only where Wine cannot remove the link";
    }
  }
}

// The download directory is the user's to name: it is made where it is
// missing and held with the user's own rights, and kept only where its path
// really leads, in whatever spelling it was given (a short name, "..", a
// doubled separator). One that is a link, or lies behind one, fails the
// download with code 2 and a log line, and nothing is made behind the link.
TEST_F(DownloadStageTest, ADownloadDirectoryIsMadeAsTheUserAndRefusedBehindALink) {
  test_support::LogCapture capture;
  const fs::path base = test_support::MakeTempFolder(L"download-directory");
  const fs::path elsewhere = test_support::MakeLinkTarget();
  const auto before = test_support::FolderContents(elsewhere);
  ASSERT_TRUE(test_support::MakeFolderLink(base / L"linked", elsewhere));
  const fs::path long_named = base / L"Program Files of the user";
  fs::create_directories(long_named);
  wchar_t short_form[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(long_named.c_str(), short_form, MAX_PATH), 0u);
  ASSERT_NE(fs::path(short_form).filename(), long_named.filename()) << "the folder has a short name";
  const struct {
    const char* label;
    fs::path directory;
    bool refused;
    fs::path lands;  // where the folder is held when it is not refused
  } cases[] = {
      {"a new folder", base / L"new" / L"archives", false, base / L"new" / L"archives"},
      {"a short name", fs::path(short_form) / L"dl", false, long_named / L"dl"},
      {"dot-dot and a doubled separator", base.wstring() + L"\\\\new\\..\\other\\.\\archives", false,
       base / L"other" / L"archives"},
      {"below a link", base / L"linked" / L"archives", true, {}},
      {"a short name below a link", fs::path(short_form) / L".." / L"linked" / L"archives", true, {}},
      {"a link itself", base / L"linked", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ResetResults();
    GConfig->component_dir = c.directory.wstring();
    const test_support::UserWorkRecord record;
    auto job = MakeJobWithList(nullptr, {Component("Store", "store")});

    EXPECT_FALSE(job->CheckComponentCache());

    EXPECT_TRUE(record.AllAsUser("download directory"));
    if (c.refused) {
      EXPECT_EQ(GConfig->exit_code.Get(), kInstDownloadFailed);
      EXPECT_EQ(GConfig->detail_codes[0], downloader::kDownloadFileError);
      EXPECT_EQ(GConfig->detail_codes[1], static_cast<int32_t>(kErrorLinkInFolderPath));
    } else {
      EXPECT_EQ(GConfig->exit_code.Get(), kInstSuccess) << "only the archive is missing";
      EXPECT_TRUE(fs::is_directory(c.lands));
      EXPECT_FALSE(test_support::CanRename(c.lands)) << "held";
      EXPECT_TRUE(SameFinalPath(fs::path(job->ArchivePathOf(Component("Store", "store"))).parent_path().wstring(),
                                c.lands.wstring()))
          << "the archives go where the folder lies, by its whole path";
    }
  }
  EXPECT_EQ(test_support::FolderContents(elsewhere), before) << "nothing made behind the link";
  EXPECT_TRUE(test_support::RemoveLink(base / L"linked"));

  const std::string log = capture.StopAndRead();
  for (const auto& c : cases) {
    const std::string line =
        "]: download directory refused, it does not lie where its path says: " + WideToUtf8(c.directory.wstring());
    EXPECT_EQ(Contains(log, line + "\n"), c.refused) << c.label << "\n" << log;
  }
}
