// The transport's stop when it never started: nothing signals the drain, so
// it waits the whole stop time-out, once.
#include <gtest/gtest.h>

#include <chrono>

#include "report/transport_mgr.h"
#include "report/trovel_config.h"

namespace {

double MillisecondsOf(void (*call)()) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(TransportMgr, StopWithoutStartWaitsTheTimeOutOnce) {
  Trovel::LibraryConfig().stop_timeout_ms = 300;
  TransportMgr& transport = TransportMgr::Instance();
  EXPECT_FALSE(transport.running());
  EXPECT_GE(MillisecondsOf([] { TransportMgr::Instance().Stop(); }), 280);
  EXPECT_LT(MillisecondsOf([] { TransportMgr::Instance().Stop(); }), 50);
  // A stopped transport does not start again.
  transport.Start();
  EXPECT_FALSE(transport.running());
  EXPECT_EQ(WaitForSingleObject(transport.uploads_cancelled(), 0), WAIT_OBJECT_0);
}

}  // namespace
