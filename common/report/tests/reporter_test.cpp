// The reporter's choice of thread for each report, its order and its stop,
// observed through the test sink (each test runs in a process of its own,
// so each starts with a fresh reporter).
#include "common/report/reporter.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using pellora_report::Reporter;

struct Delivered {
  std::string event;
  DWORD thread;
};

// Records every delivery with its thread; `hold` keeps the worker inside its
// first delivery until it is released.
class Recorder {
 public:
  Recorder() {
    Reporter::Instance().SetSinkForTesting([this](const std::string& event, const pellora_report::ReportParams&) {
      std::unique_lock lock(mutex_);
      delivered_.push_back({event, GetCurrentThreadId()});
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    });
  }
  ~Recorder() { Reporter::Instance().SetSinkForTesting({}); }

  void Hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  void WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return delivered_.size() >= count; });
  }
  std::vector<Delivered> delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  std::vector<Delivered> delivered_;
};

}  // namespace

TEST(Reporter, BeforeTheWorkerStartsReportsAreDeliveredOnTheCaller) {
  Recorder recorder;
  Reporter::Instance().Report("early", {{"k", "v"}});
  ASSERT_EQ(recorder.delivered().size(), 1u);
  EXPECT_EQ(recorder.delivered()[0].thread, GetCurrentThreadId());
}

TEST(Reporter, TheFirstReportGoesThroughTheWorkerAndLaterOnesRunOnTheCaller) {
  Recorder recorder;
  auto& reporter = Reporter::Instance();
  reporter.StartWorker();
  reporter.Report("first", {});
  recorder.WaitFor(1);
  // The switch happens right after the worker's delivery returned.
  for (int i = 0; i < 5000 && recorder.delivered().size() == 1; ++i) {
    reporter.Report("probe", {});
    Sleep(1);
  }
  const DWORD caller = GetCurrentThreadId();
  reporter.Report("later", {});
  const auto delivered = recorder.delivered();
  ASSERT_GE(delivered.size(), 2u);
  EXPECT_EQ(delivered.front().event, "first");
  EXPECT_NE(delivered.front().thread, caller);
  EXPECT_EQ(delivered.back().event, "later");
  EXPECT_EQ(delivered.back().thread, caller) << "once the worker has delivered, callers deliver";
  reporter.StopWorker();
}

TEST(Reporter, ReportsQueuedBehindTheFirstKeepTheirOrderAndTheStopDrainsThem) {
  Recorder recorder;
  auto& reporter = Reporter::Instance();
  reporter.StartWorker();
  recorder.Hold();  // the worker stays inside the first delivery
  reporter.Report("queued_0", {});
  recorder.WaitFor(1);
  for (int i = 1; i < 20; ++i) reporter.Report("queued_" + std::to_string(i), {});
  std::thread release([&] {
    Sleep(20);
    recorder.Release();
  });
  reporter.StopWorker();  // returns once the worker has delivered all twenty
  release.join();
  EXPECT_EQ(recorder.delivered().size(), 20u);
  reporter.Report("after_stop", {});

  const auto delivered = recorder.delivered();
  ASSERT_EQ(delivered.size(), 21u);
  const DWORD caller = GetCurrentThreadId();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(delivered[i].event, "queued_" + std::to_string(i));
    EXPECT_EQ(delivered[i].thread, delivered[0].thread) << "all queued reports ran on the worker";
  }
  EXPECT_NE(delivered[0].thread, caller);
  EXPECT_EQ(delivered[20].event, "after_stop");
  EXPECT_EQ(delivered[20].thread, caller);
}

TEST(Reporter, ASecondStartReplacesTheWorkerAfterDrainingTheOldOne) {
  Recorder recorder;
  auto& reporter = Reporter::Instance();
  reporter.StartWorker();
  recorder.Hold();
  reporter.Report("old_0", {});
  recorder.WaitFor(1);
  reporter.Report("old_1", {});
  std::thread release([&] {
    Sleep(20);
    recorder.Release();
  });
  reporter.StartWorker();  // joins the old worker after its queue ran
  release.join();
  const auto delivered = recorder.delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].event, "old_1");
  EXPECT_EQ(delivered[1].thread, delivered[0].thread);
  reporter.StopWorker();
}

TEST(Reporter, ReportsRacingTheStopAreEachDeliveredOnce) {
  Recorder recorder;
  auto& reporter = Reporter::Instance();
  reporter.StartWorker();
  recorder.Hold();  // keeps the reporter queuing while the threads start
  reporter.Report("first", {});
  recorder.WaitFor(1);
  constexpr int kThreads = 6;
  constexpr int kReportsPerThread = 200;
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++started;
      for (int i = 0; i < kReportsPerThread; ++i) reporter.Report(std::to_string(t) + ":" + std::to_string(i), {});
    });
  }
  while (started.load() < kThreads) Sleep(0);
  std::thread stopper([&] { reporter.StopWorker(); });
  recorder.Release();
  stopper.join();
  for (auto& thread : threads) thread.join();

  const auto delivered = recorder.delivered();
  ASSERT_EQ(delivered.size(), 1u + kThreads * kReportsPerThread);
  std::set<std::string> unique;
  for (const auto& d : delivered) unique.insert(d.event);
  EXPECT_EQ(unique.size(), delivered.size()) << "no report delivered twice";
  // After the stop every report is delivered on its caller.
  reporter.Report("after", {});
  EXPECT_EQ(recorder.delivered().back().thread, GetCurrentThreadId());
}
