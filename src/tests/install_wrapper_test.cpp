/*
 * Tests the silent install front-end around a job: Exec runs the job and reports its events, Exit
 * stops and waits for the job within a bound, and store controls pause, resume or stop it. Most
 * tests give a ScriptedJob a script lambda that decides which notifications fire and which exit
 * code lands in GConfig. StubbornScript holds the job until the test releases it, so a test can
 * call Exit while the job still runs and watch what a late finish changes. Every test shares the
 * global GConfig and a once-per-process exit flag, which SetUp and TearDown reset so tests do not
 * leak into each other.
 */
#include "src/wrapper/install_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "foundation/places/admin_only_folder.h"
#include "src/config/global_config.h"
#include "kits/downloader/download_result.h"
#include "src/tests/fake_download_kit.h"
#include "src/tests/job_test_support.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

using namespace std::chrono_literals;

namespace {

// A job that ends only when the test lets it: it ignores stop, as a job that
// is installing components does.
struct StubbornScript {
  // Guards released; the job thread waits on cv under it.
  std::mutex mutex;
  std::condition_variable cv;
  // Set only by Release, under mutex, so the wait predicate cannot miss it.
  bool released = false;
  // Atomic because test threads poll it without taking the mutex.
  std::atomic<bool> started{false};
  // Stored by the job once it is released, when set.
  std::optional<int32_t> late_code;

  // Announces the start and raises started so waiting test threads can go on, then blocks until
  // Release whatever stop arrives. After release it may write late_code into the global exit code
  // before completing, and it returns 0 in every case.
  int32_t operator()(ScriptedJob& job) {
    job.NotifyStart();
    started = true;
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return released; });
    if (late_code) GConfig->exit_code.Set(*late_code);
    job.NotifyComplete();
    return 0;
  }
  // The flag is set under the lock so a waiter between its predicate check and its sleep cannot
  // miss it; notify_all runs after the lock is dropped.
  void Release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
};

// The silent front-end with its thread start and finished flag open to tests.
class TestSilent : public InstallSilent {
 public:
  // Starts the install thread without Exec, so a test can call Exit itself while the job runs.
  bool StartForTesting() { return StartInstallThread() == ThreadStart::kStarted; }
  bool finished() const { return finished_; }
};

class WrapperTest : public ::testing::Test {
 protected:
  // Clears the once-per-process exit flag and the exit code so Exit does its work again in this
  // test, and turns off both link options.
  void SetUp() override {
    InstallWrapper::ResetExitForTesting();
    GConfig->exit_code.Set(0);
    GConfig->install_config.create_desktop_link = 0;
    GConfig->install_config.create_start_menu_link = 0;
  }
  void TearDown() override {
    // Puts back the link and pullup settings and empties app_id and sdk_product, which tests set
    // to route controls.
    InstallWrapper::ResetExitForTesting();
    GConfig->exit_code.Set(0);
    GConfig->install_config.create_desktop_link = 1;
    GConfig->install_config.create_start_menu_link = 1;
    GConfig->install_config.pullup_type = 1;
    GConfig->install_config.app_id = std::string();
    GConfig->sdk_product.clear();
  }

  // A silent front-end holding a scripted job.
  std::pair<std::shared_ptr<TestSilent>, std::shared_ptr<ScriptedJob>> MakeSilent() {
    auto front_end = std::make_shared<TestSilent>();
    auto job = std::make_shared<ScriptedJob>(front_end);
    // The job's check for a product installed but not fully is replaced by one that answers false.
    job->SetInstalledButNotFullyForTesting([] { return false; });
    front_end->SetJob(job);
    return {front_end, job};
  }

  // One TestProduct for the whole test, alive from SetUp to TearDown.
  test_support::TestProduct product_;
};

// Counts exact matches, used to count reports by name.
size_t Count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

}  // namespace

TEST_F(WrapperTest, ASilentInstallReportsItsEndAndHandsOverToTheStore) {
  ReportCollector reports;
  auto [front_end, job] = MakeSilent();
  // A job that runs through every stage and completes with code 0.
  job->script = [](ScriptedJob& job) {
    job.NotifyStart();
    job.NotifyInstallStart();
    job.NotifyInstallEnd();
    job.NotifyComplete();
    return 0;
  };
  front_end->Exec();
  EXPECT_EQ(GConfig->exit_code.Get(), 0);
  EXPECT_EQ(job->lifecycle_state(), kEventComplete);
  // Exec's exit runs after the job has ended and still stops it once.
  EXPECT_EQ(job->stops, 1) << "Exec's own exit stops the ended job once";
  const auto events = reports.events();
  // At least 4 events are needed for the checks on the first event and on the one after complete.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().name, "common_action");
  EXPECT_EQ(events.front().params.at("state"), "start");
  const auto complete = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.name == "common_action" && e.params.at("state") == "complete";
  });
  ASSERT_NE(complete, events.end());
  // Checked so that dereferencing the event after complete is valid.
  ASSERT_NE(complete + 1, events.end());
  EXPECT_EQ((complete + 1)->name, "installer_launch_store");
  EXPECT_EQ(Count(reports.names(), "dt_error"), 0u);
}

TEST_F(WrapperTest, AFailedSilentInstallReportsTheErrorWithoutHandOver) {
  ReportCollector reports;
  auto [front_end, job] = MakeSilent();
  job->script = [](ScriptedJob& job) {
    job.NotifyStart();
    // The failure code is stored before BadExit, so Exec leaves it as the exit code.
    GConfig->exit_code.Set(kInstDownloadFailed);
    return job.BadExit("download fail");
  };
  front_end->Exec();
  EXPECT_EQ(GConfig->exit_code.Get(), kInstDownloadFailed);
  EXPECT_EQ(Count(reports.names(), "dt_error"), 1u);
  EXPECT_EQ(Count(reports.names(), "installer_launch_store"), 0u);
}

TEST_F(WrapperTest, AStopFromOutsideCancelsTheSilentInstall) {
  ReportCollector reports;
  auto [front_end, job] = MakeSilent();
  // Controls are applied only when their app_id and source match these values.
  GConfig->install_config.app_id = "com.app";
  GConfig->sdk_product = "Wareden";
  job->script = [](ScriptedJob& job) {
    job.NotifyStart();
    job.WaitForStop();
    GConfig->exit_code.Set(kInstCancelled);
    return job.BadExit("download fail");
  };
  std::thread store([&] {
    while (job->lifecycle_state() != kEventStart) std::this_thread::sleep_for(5ms);
    // The store thread sends the stop only once the job reports kEventStart, so the stop reaches a
    // running job.
    front_end->OnUserInstallCtrl({.code = InstallCtrl::kStop, .app_id = "com.app", .source = "Wareden"});
  });
  front_end->Exec();
  store.join();
  EXPECT_EQ(GConfig->exit_code.Get(), kInstCancelled);
  EXPECT_EQ(job->lifecycle_state(), kEventCancelled);
  // The outside stop and Exec's own exit together still stop the job only once.
  EXPECT_EQ(job->stops, 1);
  EXPECT_EQ(Count(reports.names(), "dt_error"), 1u);
  EXPECT_EQ(Count(reports.names(), "installer_launch_store"), 0u);
}

TEST_F(WrapperTest, AStopWakesTheSilentWaitWhenTheJobIgnoresIt) {
  ReportCollector reports;
  auto [front_end, job] = MakeSilent();
  auto script = std::make_shared<StubbornScript>();
  // Held through a shared_ptr so the script outlives the test's own handles while the install
  // thread still uses it.
  job->script = [script](ScriptedJob& job) { return (*script)(job); };
  job->ignore_stop = true;
  std::weak_ptr<ScriptedJob> watched = job;
  std::thread store([&] {
    while (!script->started) std::this_thread::sleep_for(5ms);
    // app_id and sdk_product are empty after TearDown, so a stop carrying neither field matches
    // this run.
    front_end->OnUserInstallCtrl({.code = InstallCtrl::kStop});
  });
  const auto start = std::chrono::steady_clock::now();
  front_end->Exec();
  // Exec must return within 20 s even though the job never ends; the code then becomes
  // kInstExitTimeout with one error report.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  store.join();
  EXPECT_EQ(GConfig->exit_code.Get(), kInstExitTimeout);
  EXPECT_EQ(Count(reports.names(), "dt_error"), 1u);

  // The detached thread keeps the job alive after the front-end is gone; the
  // job's late completion neither reaches it nor hands over to the store.
  front_end.reset();
  // Only the install thread keeps the job alive after this, which the check that follows proves.
  job.reset();
  EXPECT_FALSE(watched.expired());
  script->Release();
  // Waits up to 500 × 10 ms = 5 s for the job to be freed once it finishes.
  for (int i = 0; i < 500 && !watched.expired(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(Count(reports.names(), "installer_launch_store"), 0u);
}

TEST_F(WrapperTest, ExitRunsOncePerProcessAndChangesOnlySuccessOrCancelTo103) {
  struct Case {
    int32_t stored;
    int32_t expected;
    size_t error_reports;
  };
  // Success and cancel become kInstExitTimeout with one error report; a download failure keeps its
  // code and adds no report.
  for (const Case c : {Case{kInstSuccess, kInstExitTimeout, 1}, Case{kInstCancelled, kInstExitTimeout, 1},
                       Case{kInstDownloadFailed, kInstDownloadFailed, 0}}) {
    InstallWrapper::ResetExitForTesting();
    ReportCollector reports;
    auto [front_end, job] = MakeSilent();
    auto script = std::make_shared<StubbornScript>();
    job->script = [script](ScriptedJob& job) { return (*script)(job); };
    job->ignore_stop = true;
    ASSERT_EQ(front_end->StartForTesting(), true);
    while (!script->started) std::this_thread::sleep_for(5ms);
    // Stored after the job has started, so Exit is the one that reads it.
    GConfig->exit_code.Set(c.stored);

    // Two callers at once: one does the work, the other waits for it.
    std::thread other([&] { front_end->Exit(); });
    front_end->Exit();
    other.join();
    front_end->Exit();
    EXPECT_EQ(GConfig->exit_code.Get(), c.expected);
    EXPECT_EQ(Count(reports.names(), "dt_error"), c.error_reports);
    EXPECT_EQ(job->stops, 1);
    script->Release();
    // Lets the job end before the next case reuses GConfig and the exit flag.
    EXPECT_TRUE(job->WaitForFinished(std::chrono::steady_clock::now() + 30s));
  }
}

TEST_F(WrapperTest, AJobLeftRunningAtExitCannotChangeTheExitCode) {
  // A late success would end the process with 0 for an install that never
  // finished; a late failure would hide that the exit gave up waiting.
  for (const int32_t late : {kInstSuccess, kInstSetupFailed}) {
    InstallWrapper::ResetExitForTesting();
    GConfig->exit_code.Set(kInstSuccess);
    auto [front_end, job] = MakeSilent();
    auto script = std::make_shared<StubbornScript>();
    // The job writes this code after the exit has already frozen the code.
    script->late_code = late;
    job->script = [script](ScriptedJob& job) { return (*script)(job); };
    job->ignore_stop = true;
    ASSERT_TRUE(front_end->StartForTesting());
    while (!script->started) std::this_thread::sleep_for(5ms);
    front_end->Exit();
    // Exit gave up waiting on a job that ignores stop, so success became kInstExitTimeout.
    ASSERT_EQ(GConfig->exit_code.Get(), kInstExitTimeout);

    script->Release();
    ASSERT_TRUE(job->WaitForFinished(std::chrono::steady_clock::now() + 30s));
    EXPECT_EQ(GConfig->exit_code.Get(), kInstExitTimeout) << "late code " << late;
  }
}

TEST_F(WrapperTest, AJobThatEndsOnStopIsJoinedAndKeepsItsCode) {
  auto [front_end, job] = MakeSilent();
  job->script = [](ScriptedJob& job) {
    job.NotifyStart();
    // The job ends as soon as the stop arrives, so Exit sees it finish within its wait.
    job.WaitForStop();
    GConfig->exit_code.Set(kInstCancelled);
    return job.BadExit("download fail");
  };
  ASSERT_TRUE(front_end->StartForTesting());
  front_end->Exit();
  // The job ended in time, so its own cancel code stays and is not replaced by kInstExitTimeout.
  EXPECT_EQ(GConfig->exit_code.Get(), kInstCancelled);
  EXPECT_EQ(job->lifecycle_state(), kEventCancelled);
}

// A stop that the job takes only after the exit gave up waiting (the code
// is frozen at 103) still ends the job as cancelled, not as failed.
TEST_F(WrapperTest, AStopThatReachesTheJobAfterTheFreezeEndsItAsCancelled) {
  ReportCollector reports;
  auto [front_end, job] = MakeSilent();
  auto script = std::make_shared<StubbornScript>();
  job->script = [script](ScriptedJob& job) {
    job.NotifyStart();
    // The job sits in the download stage, so its failure is reported as the end of the download.
    job.MoveLifecycleTo(kEventDownloading);
    // started is raised by hand because this script does not call StubbornScript's operator().
    script->started = true;
    std::unique_lock lock(script->mutex);
    script->cv.wait(lock, [&] { return script->released; });
    // The download ended as stopped, as the stop asked.
    job.RecordFailure({.code = kInstCancelled});
    return job.BadExit("download fail");
  };
  job->ignore_stop = true;
  ASSERT_TRUE(front_end->StartForTesting());
  while (!script->started) std::this_thread::sleep_for(5ms);
  front_end->Exit();
  ASSERT_EQ(GConfig->exit_code.Get(), kInstExitTimeout);

  script->Release();
  ASSERT_TRUE(job->WaitForFinished(std::chrono::steady_clock::now() + 30s));
  EXPECT_EQ(job->lifecycle_state(), kEventCancelled);
  // The late cancel ends the job as cancelled but leaves the frozen code.
  EXPECT_EQ(GConfig->exit_code.Get(), kInstExitTimeout);
  const auto events = reports.events();
  const auto stage_end =
      std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name == "installer_download_complete"; });
  ASSERT_NE(stage_end, events.end());
  EXPECT_EQ(stage_end->params.at("result"), "-2") << "reported as a cancel";
}

// The downloader's stop can take long (a resumed download first finishes the
// digest of the bytes an earlier run wrote): the exit's 3 s bound holds it too.
TEST_F(WrapperTest, TheExitBoundsTheDownloadersStop) {
  // The test sets the install action and data folders itself, and resets them at the end because
  // TearDown does not.
  GConfig->install_action = 1;
  const std::filesystem::path data = test_support::MakeTempFolder(L"data");
  GConfig->data_dir = data.wstring();
  GConfig->component_dir = (data / L"Component").wstring();
  // The folders the job makes are administrators' as on Windows (Wine reads
  // every owner as the user).
  SetAdminOnlyFormCheckForTesting([](HANDLE) { return true; });
  std::promise<void> running;
  auto slow_stop = std::make_shared<StubbornScript>();
  // The fake kit signals that the download is running, waits for the stop, then blocks until
  // slow_stop is released before it reports kDownloadStopped.
  auto kit = std::make_shared<FakeDownloadKit>([&running, slow_stop](FakeDownloadKit& kit, int) {
    running.set_value();
    kit.WaitForStop();
    std::unique_lock lock(slow_stop->mutex);
    slow_stop->cv.wait(lock, [&] { return slow_stop->released; });
    return static_cast<int>(downloader::kDownloadStopped);
  });
  auto front_end = std::make_shared<TestSilent>();
  auto job = std::make_shared<Install>(front_end);
  job->SetInstalledButNotFullyForTesting([] { return false; });
  const data::Component component{
      5, kComponentStoreClient, "Store", "http://127.0.0.1:9/Store.7z", "0123456789abcdef0123456789abcdef", "1.0"};
  // The seams give the component list a single component and hand out the fake kit; the function
  // taking a duration does nothing, and the clock is the real system clock.
  job->SetDownloadSeamsForTesting(
      {[component] {
         return ComponentListAnswer{data::ClientUpdateInfo{"3.0.0.1", std::nullopt, {component}}, {}};
       },
       [kit] { return kit; }, [](std::chrono::milliseconds) {}, 1ms, [] { return std::chrono::system_clock::now(); }});
  front_end->SetJob(job);
  ASSERT_TRUE(front_end->StartForTesting());
  // Waits up to 60 s for the fake kit to start.
  ASSERT_EQ(running.get_future().wait_for(60s), std::future_status::ready) << "the download never started";

  // On a thread of its own, so that an exit without a bound fails the test
  // instead of holding it.
  auto exited = std::make_shared<std::promise<void>>();
  // Captures the shared pointers by value, so the front-end and the promise outlive the test body
  // if Exit never returns.
  std::thread([front_end, exited] {
    front_end->Exit();
    exited->set_value();
  }).detach();
  const bool within_bound = exited->get_future().wait_for(60s) == std::future_status::ready;
  // Read before the release, so it shows the code Exit left.
  const int32_t code_at_exit = GConfig->exit_code.Get();
  slow_stop->Release();
  // Released only after Exit returned, so an Exit that waited on the downloader's stop would have
  // failed the bound check.
  ASSERT_TRUE(job->WaitForFinished(std::chrono::steady_clock::now() + 60s));
  EXPECT_TRUE(within_bound) << "the exit waited for the downloader's stop";
  EXPECT_EQ(code_at_exit, kInstExitTimeout);
  EXPECT_EQ(job->lifecycle_state(), kEventCancelled);
  GConfig->install_action = 0;
  GConfig->component_dir.clear();
  GConfig->data_dir.clear();
  SetAdminOnlyFormCheckForTesting(nullptr);
}

TEST_F(WrapperTest, ControlCommandsApplyOnlyToThisRunsAppAndSource) {
  auto [front_end, job] = MakeSilent();
  GConfig->install_config.app_id = "com.app";
  GConfig->sdk_product = "Wareden";
  // Ignored because of another source, a missing app_id and an unknown code 5; none of them
  // reaches the job's counters.
  front_end->OnUserInstallCtrl({.code = InstallCtrl::kPause, .app_id = "com.app", .source = "Other"});
  front_end->OnUserInstallCtrl({.code = InstallCtrl::kPause, .source = "Wareden"});
  front_end->OnUserInstallCtrl({.code = 5, .app_id = "com.app", .source = "Wareden"});
  EXPECT_EQ(job->pauses + job->resumes + job->stops, 0);
  front_end->OnUserInstallCtrl({.code = InstallCtrl::kPause, .app_id = "com.app", .source = "Wareden"});
  EXPECT_EQ(job->control_state(), InstallImpl::kPause);
  front_end->OnUserInstallCtrl({.code = InstallCtrl::kResume, .app_id = "com.app", .source = "Wareden"});
  EXPECT_EQ(job->control_state(), InstallImpl::kRun);
  front_end->OnUserInstallCtrl({.code = InstallCtrl::kStop, .app_id = "com.app", .source = "Wareden"});
  // The stop is taken here, before any install thread has started.
  EXPECT_EQ(job->control_state(), InstallImpl::kStop);
  EXPECT_EQ(job->pauses, 1);
  EXPECT_EQ(job->resumes, 1);

  // A stop before the install thread started leaves nothing to run.
  front_end->Exec();
  // Lifecycle 0: the job never ran, yet Exec still ends with kInstCancelled.
  EXPECT_EQ(job->lifecycle_state(), 0);
  EXPECT_EQ(GConfig->exit_code.Get(), kInstCancelled);

  auto idle = std::make_shared<TestSilent>();
  // A front-end with no job has nothing to stop, so finished stays false.
  idle->OnUserInstallCtrl({.code = InstallCtrl::kStop, .app_id = "com.app", .source = "Wareden"});
  EXPECT_FALSE(idle->finished()) << "no job, no stop";
}
