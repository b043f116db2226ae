#include "foundation/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

TEST(Retry, StopsAtFirstSuccess) {
  int calls = 0;
  EXPECT_TRUE(Retry([&] { return ++calls == 2; }, 5, 0));
  EXPECT_EQ(calls, 2);
}

TEST(Retry, FailsAfterAllTriesAndPausesAfterEach) {
  int calls = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Retry([&] { ++calls; return false; }, 3, 100));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(calls, 3);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));  // the last failed try is followed by a pause too
}

TEST(Retry, ZeroOrNegativeTimesNeverCalls) {
  int calls = 0;
  EXPECT_FALSE(Retry([&] { ++calls; return true; }, 0, 10));
  EXPECT_FALSE(Retry([&] { ++calls; return true; }, -1, 10));
  EXPECT_EQ(calls, 0);
}

TEST(Retry, EmptyOperationThrowsAtFirstTry) {
  EXPECT_THROW(Retry(std::function<bool()>(), 1, 0), std::bad_function_call);
}

TEST(Retry, AGivenPauseRunsInsteadOfSleepingAfterEveryFailedTry) {
  int calls = 0;
  std::vector<int> pauses;
  EXPECT_TRUE(Retry([&] { return ++calls == 3; }, 5, 2000, [&](int ms) { pauses.push_back(ms); }));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(pauses, (std::vector<int>{2000, 2000}));
}
