// A condition variable that works across processes: a named semaphore that
// waiters sleep on, a named lock, and a shared counter of the threads, in all
// processes, that wait or are about to wait. Every wake-up is a broadcast;
// woken threads test their own condition again.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "ipc/transport/shm.h"
#include "ipc/transport/sync.h"

namespace ipc {

// Time-out that means no limit.
inline constexpr std::uint64_t kInfinite = ~std::uint64_t{0};

// How a wait on a condition ended.
enum class wait_end { woken, timed_out, interrupted };

class condition {
 public:
  // Opens the semaphore, the lock and the counter segment named after
  // `name`; on a failure closes what it opened.
  bool open(std::string_view name, bool global);
  void close();
  bool valid() const;

  // Called with `held` (the caller's mutex) locked: releases it and waits in
  // one step, then locks it again. Woken when a broadcast woke it and the
  // relock succeeded, interrupted when interrupt_wait ended it, else timed
  // out; only the low 32 bits of the time-out count.
  wait_end wait(sync::mutex& held, std::uint64_t timeout_ms);

  // Wakes every thread counted as waiting; true when some were woken.
  bool broadcast();
  // Whether some thread is counted as waiting (or was, and is being woken).
  bool has_waiters() const;

 private:
  std::int32_t* counter() const { return static_cast<std::int32_t*>(counter_.get()); }

  sync::semaphore semaphore_;
  sync::mutex lock_;
  shm::handle counter_;
};

// Ends the condition wait that `thread` (a thread of this process) is in, or
// its next one when it is not waiting now: a call that does nothing is queued
// to the thread, and the wait, which accepts such calls, ends with it as
// interrupted. Nothing shared is touched, so no other process can hold this
// up or is woken by it. The handle needs THREAD_SET_CONTEXT access. False
// when the call cannot be queued (the thread has ended).
bool interrupt_wait(HANDLE thread);

}  // namespace ipc
