// The one back-off rule of every busy retry loop of the transport, and the
// spin locks built on it: a 32-bit lock word that may live in process memory
// or inside a shared segment, and the reader-writer lock of the process-wide
// chunk-storage map.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace ipc {

// Tries after which every further try sleeps; callers stop raising the try
// counter here.
inline constexpr std::uint32_t kBackoffSleepFrom = 32;

// Waits as the try counter `k` asks, then raises it (never past 32):
// tries 0-3 go again at once, 4-15 pause the processor once, 16-31 yield the
// processor, 32 and above sleep one millisecond.
void backoff(std::uint32_t& k);

// A lock word: 0 free, 1 held. Standard layout and 4 bytes, so it can be a
// field of a shared segment; only guards short critical sections.
class spin_lock {
 public:
  void lock();
  void unlock();

 private:
  std::uint32_t word_ = 0;
};
static_assert(sizeof(spin_lock) == 4);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);

// Process-local reader-writer spin lock: reader count in bits 0-30, writer
// bit 31.
class rw_spin_lock {
 public:
  void lock_shared();
  void unlock_shared();
  void lock();
  void unlock();

 private:
  std::atomic<std::uint32_t> word_{0};
};

// Scope guards for the locks above (std::lock_guard and std::shared_lock
// would pull in their exception paths for nothing).
template <typename Lock>
class scoped_lock {
 public:
  explicit scoped_lock(Lock& lock) : lock_(lock) { lock_.lock(); }
  ~scoped_lock() { lock_.unlock(); }
  scoped_lock(const scoped_lock&) = delete;
  scoped_lock& operator=(const scoped_lock&) = delete;

 private:
  Lock& lock_;
};

class scoped_shared_lock {
 public:
  explicit scoped_shared_lock(rw_spin_lock& lock) : lock_(lock) { lock_.lock_shared(); }
  ~scoped_shared_lock() { lock_.unlock_shared(); }
  scoped_shared_lock(const scoped_shared_lock&) = delete;
  scoped_shared_lock& operator=(const scoped_shared_lock&) = delete;

 private:
  rw_spin_lock& lock_;
};

}  // namespace ipc
