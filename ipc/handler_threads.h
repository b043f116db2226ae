// The threads on which received messages are handled and queries answered:
// at most a bounded number run at once; further messages wait in a bounded
// queue, so the receive task never waits for a handler. The queue drops its
// oldest message, with a log line, only when it is full. Besides them one
// strand runs the messages whose order matters, one after the other in the
// order they were launched. Shutdown can wait for the threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ipc {

// How much may wait for a thread: messages and the bytes they took on the
// wire (a message parsed from text holds a multiple of them).
struct HandlerQueueLimits {
  std::size_t messages = 0;
  std::size_t bytes = 0;
};

class HandlerThreads {
 public:
  HandlerThreads(std::size_t limit, HandlerQueueLimits queue);
  HandlerThreads(const HandlerThreads&) = delete;
  HandlerThreads& operator=(const HandlerThreads&) = delete;

  // Runs `work` on a new detached thread while fewer than the limit run,
  // else queues it (`bytes` is what its message took on the wire); a
  // thread that ends its work takes the oldest queued work. Never waits.
  // False, without running it, when stopped or when no thread can be
  // started. Whatever `work` throws is dropped with it.
  bool Launch(std::function<void()> work, std::size_t bytes = 0);

  // Runs `work` on the strand once the work launched there before it has
  // ended: a thread of the strand's own (not counted in the limit) while none
  // runs, else it waits in the strand's queue, bounded as the pool's. Never
  // waits. False, without running it, when stopped or when no thread can be
  // started.
  bool LaunchInOrder(std::function<void()> work, std::size_t bytes = 0);

  // Refuses later launches and drops the queued work.
  void Stop();
  bool stopped() const;

  // Waits at most `timeout` until no thread runs (the strand's included),
  // not counting the calling thread when it is one of them; true when none
  // is left.
  bool WaitIdle(std::chrono::milliseconds timeout);

  // Threads running work, the strand's included.
  std::size_t running() const;
  std::size_t queued() const;

 private:
  struct Queued {
    std::function<void()> work;
    std::size_t bytes = 0;
  };
  // Shared with the threads, which may outlive a wait that timed out.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    std::size_t limit = 0;
    HandlerQueueLimits queue_limits;
    std::deque<Queued> queue;
    std::size_t queued_bytes = 0;
    bool strand_running = false;
    std::deque<Queued> strand_queue;
    std::size_t strand_queued_bytes = 0;
    bool stopped = false;
  };
  static void Run(const std::shared_ptr<State>& state, std::function<void()> work);
  static void RunStrand(const std::shared_ptr<State>& state, std::function<void()> work);

  std::shared_ptr<State> state_;
};

}  // namespace ipc
