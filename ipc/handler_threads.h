// The threads on which received messages are handled and queries answered:
// one new detached thread per message, counted so that only a bounded number
// run at once (further messages wait) and shutdown can wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace ipc {

class HandlerThreads {
 public:
  explicit HandlerThreads(std::size_t limit);
  HandlerThreads(const HandlerThreads&) = delete;
  HandlerThreads& operator=(const HandlerThreads&) = delete;

  // Runs `work` on a new detached thread as soon as fewer than the limit
  // run. False, without running it, when stopped first or when no thread can
  // be started. Whatever `work` throws is dropped with the thread.
  bool Launch(std::function<void()> work);

  // Refuses later launches and releases a launch waiting for room.
  void Stop();

  // Waits at most `timeout` until no thread runs, not counting the calling
  // thread when it is one of them; true when none is left.
  bool WaitIdle(std::chrono::milliseconds timeout);

  std::size_t running() const;

 private:
  // Shared with the threads, which may outlive a wait that timed out.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    std::size_t limit = 0;
    bool stopped = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ipc
