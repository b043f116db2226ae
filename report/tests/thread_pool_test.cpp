// The upload workers: how many there are, that they run every task pushed,
// and that stopping drops queued tasks but lets a running one finish.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "report/transport/thread_pool.h"

namespace Trovel {
namespace {

TEST(ThreadPool, WorkerCountFollowsTheProcessors) {
  const struct {
    unsigned processors;
    int workers;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {8, 4}, {64, 4}};
  for (const auto& c : cases) EXPECT_EQ(WorkerCountFor(c.processors), c.workers) << c.processors;
  EXPECT_EQ(TransportWorkerCount(), WorkerCountFor(std::thread::hardware_concurrency()));
}

TEST(ThreadPool, WorkersRunEveryTask) {
  ThreadPool pool;
  pool.Start(3);
  constexpr int kTasks = 40;
  // A count under a mutex: this toolchain's std::latch can miss its wake-up.
  std::mutex mutex;
  std::condition_variable all_ran;
  int ran = 0;
  std::set<DWORD> threads;
  for (int i = 0; i < kTasks; ++i) {
    pool.Push([&] {
      std::lock_guard lock(mutex);
      threads.insert(GetCurrentThreadId());
      if (++ran == kTasks) all_ran.notify_one();
    });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(all_ran.wait_for(lock, std::chrono::seconds(30), [&] { return ran == kTasks; }));
  }
  pool.Stop();
  EXPECT_FALSE(threads.contains(GetCurrentThreadId()));
  EXPECT_LE(threads.size(), 3u);
}

TEST(ThreadPool, StopDropsQueuedTasksAndFinishesTheRunningOne) {
  ThreadPool pool;
  pool.Start(1);
  std::promise<void> running;
  std::promise<void> release;
  std::atomic<bool> first_finished{false};
  std::atomic<bool> second_ran{false};
  pool.Push([&] {
    running.set_value();
    release.get_future().wait();
    first_finished = true;
  });
  pool.Push([&] { second_ran = true; });
  running.get_future().wait();
  std::thread stopper([&] { pool.Stop(); });
  while (pool.started()) std::this_thread::yield();
  // The stop waits for the running task, which ends only when released.
  EXPECT_FALSE(first_finished);
  release.set_value();
  stopper.join();
  EXPECT_TRUE(first_finished);
  EXPECT_FALSE(second_ran);
}

}  // namespace
}  // namespace Trovel
