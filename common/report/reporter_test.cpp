/*
 * Checks the reporter's three delivery phases through a test sink that records each event together
 * with the thread that delivered it. A report before Init goes out on the caller's thread. The
 * first report after Init goes through the worker. After StopWorker, reports return to the
 * caller's thread.
 */
#include "common/report/reporter.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace {

struct Delivered {
  std::string event;
  DWORD thread;
};

}  // namespace

TEST(Reporter, FirstReportsGoThroughTheWorkerThenTheCallerDeliversAndStopDrains) {
  auto& reporter = pellora_report::Reporter::Instance();
  std::mutex mutex;
  std::vector<Delivered> delivered;
  reporter.SetSinkForTesting([&](const std::string& event, const pellora_report::ReportParams&) {
    std::lock_guard lock(mutex);
    delivered.push_back({event, GetCurrentThreadId()});
  });

  reporter.Report("before_init", {});
  reporter.Init();
  for (int i = 0; i < 20; ++i) reporter.Report("queued_" + std::to_string(i), {});
  reporter.StopWorker();  // delivers everything still queued, in order
  reporter.Report("after_stop", {});
  reporter.SetSinkForTesting({});

  const DWORD caller = GetCurrentThreadId();
  // At least before_init, the twenty queued reports and after_stop.
  ASSERT_GE(delivered.size(), 22u);
  EXPECT_EQ(delivered.front().event, "before_init");
  EXPECT_EQ(delivered.front().thread, caller);
  EXPECT_EQ(delivered[1].event, "queued_0");
  EXPECT_NE(delivered[1].thread, caller) << "the first report after start-up goes through the worker";
  EXPECT_EQ(delivered.back().event, "after_stop");
  EXPECT_EQ(delivered.back().thread, caller);
  // Every queued report arrives exactly once; those the worker delivered keep their order.
  std::vector<std::string> worker_events;
  size_t queued_seen = 0;
  for (const auto& d : delivered) {
    if (d.event.rfind("queued_", 0) == 0) ++queued_seen;
    // Queued reports delivered on the caller's thread were made after the worker had set sync
    // mode. Only those the worker itself delivered must keep their order.
    if (d.event.rfind("queued_", 0) == 0 && d.thread != caller) worker_events.push_back(d.event);
  }
  EXPECT_EQ(queued_seen, 20u);
  for (size_t i = 0; i < worker_events.size(); ++i) EXPECT_EQ(worker_events[i], "queued_" + std::to_string(i));
}
