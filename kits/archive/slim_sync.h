// A lock and a condition over the system's slim reader/writer lock and
// condition variable. They wait and wake inside the process: under Wine the
// library's own mutex and condition variable pass through the Wine server
// on every wake-up, which the decoder threads writing through the queue
// would pay on each block.
#pragma once

#include <windows.h>

namespace archive {

// Satisfies the standard Lockable requirements (std::lock_guard, std::unique_lock).
class SlimLock {
 public:
  SlimLock() = default;
  SlimLock(const SlimLock&) = delete;
  SlimLock& operator=(const SlimLock&) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class SlimCondition {
 public:
  SlimCondition() = default;
  SlimCondition(const SlimCondition&) = delete;
  SlimCondition& operator=(const SlimCondition&) = delete;

  // Waits until `ready` holds; `lock` is held on entry and on return.
  template <typename Ready>
  void Wait(SlimLock& lock, Ready ready) {
    while (!ready()) SleepConditionVariableSRW(&condition_, lock.native(), INFINITE, 0);
  }
  void WakeOne() { WakeConditionVariable(&condition_); }
  void WakeAll() { WakeAllConditionVariable(&condition_); }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace archive
