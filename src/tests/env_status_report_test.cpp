// The environment report runs on a thread of its own beside the start-up;
// a system that gives no thread costs the report, not the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/report/tests/report_collector.h"
#include "foundation/thread_start.h"
#include "src/boot/initialize.h"
#include "tests/support/test_product.h"

namespace {

bool Reported(const ReportCollector& reports, const std::string& name) {
  const auto names = reports.names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(EnvStatusReport, WithoutAThreadItIsLoggedAndLeftOut) {
  test_support::LogCapture log;
  ReportCollector reports;
  {
    ThreadRefusalForTesting refusal([](std::string_view purpose) { return purpose == "environment report"; });
    EXPECT_FALSE(StartEnvStatusReport());
  }
  EXPECT_TRUE(StartEnvStatusReport());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Reported(reports, "env_status") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Reported(reports, "env_status"));
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("no thread for the environment report"), std::string::npos) << text;
}

}  // namespace
