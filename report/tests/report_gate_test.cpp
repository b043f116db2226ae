// The gate of the reporting threads: a closing gate waits for the reports
// inside and turns later ones away, also those that raced with the close,
// and its wait is bounded when a report stays inside.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "report/transport/report_gate.h"

namespace Trovel {
namespace {

TEST(ReportGate, CloseWaitsForTheReportsInsideAndTurnsLaterOnesAway) {
  ReportGate gate;
  ASSERT_TRUE(gate.Enter());
  std::atomic<bool> left{false};
  std::thread report([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    left = true;
    gate.Leave();
  });
  EXPECT_TRUE(gate.Close(60000));
  EXPECT_TRUE(left.load()) << "the close did not wait for the report inside";
  report.join();
  EXPECT_FALSE(gate.Enter());
}

TEST(ReportGate, CloseGivesUpOnAReportThatStaysInside) {
  ReportGate gate;
  ASSERT_TRUE(gate.Enter());
  EXPECT_FALSE(gate.Close(100));
  EXPECT_FALSE(gate.Enter());
  gate.Leave();
}

TEST(ReportGate, NoReportIsLeftInsideAfterACloseThatRacesWithReports) {
  // Threads enter and leave without pause while the gate closes: every
  // report let in before the close has left when it returns, and none gets
  // in after it.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ReportGate gate;
    std::atomic<int> inside{0};
    std::atomic<bool> closed{false};
    std::atomic<int> entered_after_close{0};
    std::vector<std::thread> reporters;
    for (int t = 0; t < 4; ++t) {
      reporters.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
          if (!gate.Enter()) continue;
          if (closed) ++entered_after_close;
          ++inside;
          --inside;
          gate.Leave();
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    EXPECT_TRUE(gate.Close(60000));
    closed = true;
    EXPECT_EQ(inside.load(), 0);
    for (auto& reporter : reporters) reporter.join();
    EXPECT_EQ(entered_after_close.load(), 0);
  }
}

}  // namespace
}  // namespace Trovel
