// The waiter through which the transport's readers and writers sleep until
// the other side acts: a shared condition plus a lock, and a process-local
// quit flag that ends every wait of this process when a channel disconnects.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "ipc/transport/condition.h"
#include "ipc/transport/sync.h"

namespace ipc {

class waiter {
 public:
  enum class wait_result { satisfied, quit, timed_out };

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
  // succeeds or quit is set; the time-out applies to each single wait.
  template <typename Test>
  wait_result wait_for(Test&& test, std::uint64_t timeout_ms) {
    if (!lock_.lock()) return wait_result::timed_out;
    wait_result result = wait_result::satisfied;
    for (;;) {
      if (quit_.load()) {
        result = wait_result::quit;
        break;
      }
      if (test()) break;
      if (!condition_.wait(lock_, timeout_ms)) {
        result = wait_result::timed_out;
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
