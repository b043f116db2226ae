// The threads that run handlers: never more than the limit at once, further
// work waits in a bounded queue without holding up the caller, a full queue
// drops its oldest work, shutdown waits a bounded time for the threads, and
// a handler that throws ends only itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/handler_threads.h"
#include "tests/support/test_product.h"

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

constexpr ipc::HandlerQueueLimits kRoomy{100, 1 << 20};

// Launches from another thread, so a launch that waits fails the test
// instead of holding it.
bool LaunchWithoutWaiting(ipc::HandlerThreads& threads, std::function<void()> work, std::size_t bytes = 0) {
  auto launched = std::async(std::launch::async, [&] { return threads.Launch(std::move(work), bytes); });
  if (launched.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the launch waited for a thread";
    return false;
  }
  return launched.get();
}

// Records the order in which queued work ran.
class RunOrder {
 public:
  std::function<void()> Work(int id) {
    return [this, id] {
      std::lock_guard lock(mutex_);
      ids_.push_back(id);
    };
  }
  std::vector<int> ids() {
    std::lock_guard lock(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> ids_;
};

TEST(HandlerThreads, LaunchBeyondTheLimitQueuesWithoutWaitingAndTheQueueRunsInOrder) {
  ipc::HandlerThreads threads(1, kRoomy);
  Gate gate;
  ASSERT_TRUE(threads.Launch([&] { gate.Pass(); }));
  ASSERT_TRUE(gate.WaitForWaiting(1));

  RunOrder order;
  for (int id = 0; id < 5; ++id) ASSERT_TRUE(LaunchWithoutWaiting(threads, order.Work(id), 10));
  EXPECT_EQ(threads.running(), 1u) << "no thread beyond the limit";
  EXPECT_EQ(threads.queued(), 5u);
  EXPECT_TRUE(order.ids().empty());
  gate.Open();
  EXPECT_TRUE(threads.WaitIdle(10s));
  EXPECT_EQ(order.ids(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(threads.queued(), 0u);
  EXPECT_EQ(threads.running(), 0u);
}

// Only a full queue drops, the oldest first, with a log line; the newest
// message stays even when it alone exceeds the bytes.
TEST(HandlerThreads, AFullQueueDropsItsOldestWorkWithALogLine) {
  struct Case {
    const char* what;
    ipc::HandlerQueueLimits limits;
    std::vector<std::size_t> sizes;  // of the works queued, ids 0, 1, ...
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"within both limits", {3, 100}, {30, 30, 30}, {0, 1, 2}},
      {"too many messages", {3, 1000}, {10, 10, 10, 10, 10}, {2, 3, 4}},
      {"too many bytes", {10, 100}, {40, 40, 40, 10}, {1, 2, 3}},
      {"one message over the bytes", {10, 100}, {50, 200}, {1}},
  };
  test_support::LogCapture log;
  std::size_t dropped = 0;
  for (const Case& c : cases) {
    ipc::HandlerThreads threads(1, c.limits);
    Gate gate;
    ASSERT_TRUE(threads.Launch([&] { gate.Pass(); }));
    ASSERT_TRUE(gate.WaitForWaiting(1));
    RunOrder order;
    for (std::size_t id = 0; id < c.sizes.size(); ++id) {
      ASSERT_TRUE(LaunchWithoutWaiting(threads, order.Work(static_cast<int>(id)), c.sizes[id])) << c.what;
    }
    EXPECT_EQ(threads.queued(), c.kept.size()) << c.what;
    gate.Open();
    EXPECT_TRUE(threads.WaitIdle(10s));
    EXPECT_EQ(order.ids(), c.kept) << c.what;
    dropped += c.sizes.size() - c.kept.size();
  }
  // Each of these launches drops one message at most, each with its line.
  const std::string lines = log.StopAndRead();
  std::size_t drop_lines = 0;
  for (std::size_t at = lines.find("1 waiting message(s) dropped"); at != std::string::npos;
       at = lines.find("1 waiting message(s) dropped", at + 1)) {
    ++drop_lines;
  }
  EXPECT_EQ(drop_lines, dropped) << lines;
}

// The strand has a thread of its own beyond the limit, runs its work one
// after the other in launch order, counts as running while it works, and
// its queue is dropped by a stop as the pool's is.
TEST(HandlerThreads, TheStrandRunsInLaunchOrderBesideAFullPool) {
  ipc::HandlerThreads threads(1, kRoomy);
  Gate pool_gate;
  ASSERT_TRUE(threads.Launch([&] { pool_gate.Pass(); }));
  ASSERT_TRUE(pool_gate.WaitForWaiting(1));

  Gate strand_gate;
  RunOrder order;
  ASSERT_TRUE(threads.LaunchInOrder([&] { strand_gate.Pass(); }));
  ASSERT_TRUE(strand_gate.WaitForWaiting(1)) << "the strand waited for the pool";
  for (int id = 0; id < 5; ++id) ASSERT_TRUE(threads.LaunchInOrder(order.Work(id)));
  EXPECT_EQ(threads.running(), 2u);
  EXPECT_EQ(threads.queued(), 5u);
  strand_gate.Open();
  for (int i = 0; i < 1000 && order.ids().size() < 5; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(order.ids(), (std::vector<int>{0, 1, 2, 3, 4})) << "the strand ran while the pool was full";
  EXPECT_FALSE(threads.WaitIdle(0ms)) << "the pool's thread still runs";
  pool_gate.Open();
  EXPECT_TRUE(threads.WaitIdle(10s));

  Gate held;
  std::atomic<bool> queued_ran = false;
  ASSERT_TRUE(threads.LaunchInOrder([&] { held.Pass(); }));
  ASSERT_TRUE(held.WaitForWaiting(1));
  ASSERT_TRUE(threads.LaunchInOrder([&] { queued_ran = true; }));
  threads.Stop();
  EXPECT_FALSE(threads.LaunchInOrder([] {}));
  EXPECT_FALSE(threads.WaitIdle(200ms)) << "the strand still runs";
  held.Open();
  EXPECT_TRUE(threads.WaitIdle(10s));
  EXPECT_FALSE(queued_ran);
}

TEST(HandlerThreads, StopDropsQueuedWorkAndRefusesLaterLaunches) {
  ipc::HandlerThreads threads(1, kRoomy);
  Gate gate;
  ASSERT_TRUE(threads.Launch([&] { gate.Pass(); }));
  ASSERT_TRUE(gate.WaitForWaiting(1));
  std::atomic<bool> queued_ran = false;
  ASSERT_TRUE(threads.Launch([&] { queued_ran = true; }));
  threads.Stop();
  EXPECT_EQ(threads.queued(), 0u);
  EXPECT_FALSE(threads.Launch([] {}));

  EXPECT_FALSE(threads.WaitIdle(200ms)) << "the first thread still runs";
  gate.Open();
  EXPECT_TRUE(threads.WaitIdle(10s));
  EXPECT_FALSE(queued_ran);
}

TEST(HandlerThreads, ThrowingWorkEndsOnlyItsThreadAndAThreadDoesNotWaitForItself) {
  ipc::HandlerThreads threads(4, kRoomy);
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
