// The waiter through which the transport's readers and writers sleep until
// the other side acts: a shared condition plus a lock, and a process-local
// quit flag that ends every wait of this process when a channel disconnects.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "ipc/transport/condition.h"
#include "ipc/transport/sync.h"

namespace ipc {

// What is left of `timeout_ms` counted from `start`, rounded up: 0 once it
// has passed; kInfinite stays kInfinite.
std::uint64_t remaining_ms(std::chrono::steady_clock::time_point start, std::uint64_t timeout_ms);

class waiter {
 public:
  // interrupted: interrupt_wait (condition.h) ended the wait.
  enum class wait_result { satisfied, quit, timed_out, interrupted };

  // Opens the condition (in the namespace `global` selects) and the lock
  // (no namespace prefix: the caller's session, whatever the flag).
  bool open(std::string_view name, bool global);
  void close();
  bool valid() const { return condition_.valid() && lock_.valid(); }

  // Wakes every thread waiting on this waiter, in any process.
  bool broadcast();
  // Whether some thread, in any process, is counted as waiting here.
  bool has_waiters() const;
  // Ends the waits of this process on this waiter, now and later.
  void quit_waiting();
  // Lets waits of this process run again after quit_waiting.
  void clear_quit() { quit_.store(false); }

  // Waits until `test` (a push or pop attempt, run under the waiter lock)
  // succeeds or quit is set, at most `timeout_ms` in all: a broadcast after
  // which the test still fails does not start the time anew, so nobody who
  // keeps broadcasting can keep the caller waiting.
  template <typename Test>
  wait_result wait_for(Test&& test, std::uint64_t timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    if (!lock_.lock()) return wait_result::timed_out;
    wait_result result = wait_result::satisfied;
    for (;;) {
      if (quit_.load()) {
        result = wait_result::quit;
        break;
      }
      if (test()) break;
      const std::uint64_t left = remaining_ms(start, timeout_ms);
      const wait_end end = left == 0 ? wait_end::timed_out : condition_.wait(lock_, left);
      if (end != wait_end::woken) {
        result = end == wait_end::interrupted ? wait_result::interrupted : wait_result::timed_out;
        break;
      }
    }
    lock_.unlock();
    return result;
  }

 private:
  condition condition_;
  sync::mutex lock_;
  std::atomic<bool> quit_{false};
};

}  // namespace ipc
