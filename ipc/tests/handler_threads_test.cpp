// The threads that run handlers: never more than the limit at once (the
// next message waits), shutdown waits a bounded time for them, and a
// handler that throws ends only itself.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "ipc/handler_threads.h"

namespace {

using namespace std::chrono_literals;

// Work that holds its thread until the gate opens.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool WaitForWaiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ == count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

TEST(HandlerThreads, LaunchBeyondTheLimitWaitsUntilAThreadEnds) {
  ipc::HandlerThreads threads(2);
  Gate gate;
  ASSERT_TRUE(threads.Launch([&] { gate.Pass(); }));
  ASSERT_TRUE(threads.Launch([&] { gate.Pass(); }));
  ASSERT_TRUE(gate.WaitForWaiting(2));
  EXPECT_EQ(threads.running(), 2u);

  std::promise<void> third_ran;
  auto third = std::async(std::launch::async, [&] { return threads.Launch([&] { third_ran.set_value(); }); });
  EXPECT_EQ(third.wait_for(300ms), std::future_status::timeout) << "a third thread started beside two";
  gate.Open();
  EXPECT_TRUE(third.get());
  EXPECT_EQ(third_ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(threads.WaitIdle(10s));
  EXPECT_EQ(threads.running(), 0u);
}

TEST(HandlerThreads, StopReleasesAWaitingLaunchAndRefusesLaterOnes) {
  ipc::HandlerThreads threads(1);
  Gate gate;
  ASSERT_TRUE(threads.Launch([&] { gate.Pass(); }));
  ASSERT_TRUE(gate.WaitForWaiting(1));
  bool second_ran = false;
  auto second = std::async(std::launch::async, [&] { return threads.Launch([&] { second_ran = true; }); });
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  threads.Stop();
  EXPECT_FALSE(second.get());
  EXPECT_FALSE(threads.Launch([] {}));

  EXPECT_FALSE(threads.WaitIdle(200ms)) << "the first thread still runs";
  gate.Open();
  EXPECT_TRUE(threads.WaitIdle(10s));
  EXPECT_FALSE(second_ran);
}

TEST(HandlerThreads, ThrowingWorkEndsOnlyItsThreadAndAThreadDoesNotWaitForItself) {
  ipc::HandlerThreads threads(4);
  ASSERT_TRUE(threads.Launch([] { throw std::runtime_error("handler failed"); }));
  ASSERT_TRUE(threads.Launch([] { throw 42; }));
  EXPECT_TRUE(threads.WaitIdle(10s));

  std::promise<bool> idle_seen_inside;
  ASSERT_TRUE(threads.Launch([&] { idle_seen_inside.set_value(threads.WaitIdle(10s)); }));
  auto inside = idle_seen_inside.get_future();
  ASSERT_EQ(inside.wait_for(5s), std::future_status::ready) << "the thread waited for itself";
  EXPECT_TRUE(inside.get());
  EXPECT_TRUE(threads.WaitIdle(10s));
}

}  // namespace
