#include "ipc/transport/condition.h"

#include <windows.h>

#include <atomic>

#include "ipc/transport/object_names.h"

namespace ipc {

static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free);

bool condition::open(std::string_view name, bool global) {
  close();
  const std::string prefix(names::prefix(global));
  if (!semaphore_.open(prefix + names::join(names::kConditionSemaphore, name))) return false;
  if (!lock_.open(prefix + names::join(names::kConditionLock, name))) {
    semaphore_.close();
    return false;
  }
  if (!counter_.acquire(names::join(names::kConditionCounter, name), sizeof(std::int32_t), global)) {
    lock_.close();
    semaphore_.close();
    counter_.release();
    return false;
  }
  return true;
}

void condition::close() {
  semaphore_.close();
  lock_.close();
  counter_.release();
}

bool condition::valid() const { return semaphore_.valid() && lock_.valid() && counter_.valid(); }

bool condition::wait(sync::mutex& held, std::uint64_t timeout_ms) {
  if (!valid()) return false;
  std::atomic_ref<std::int32_t> count(*counter());
  if (!lock_.lock()) return false;
  const std::int32_t before = count.load();
  count.store(before < 0 ? 1 : before + 1);
  lock_.unlock();  // a failure is printed and waiting goes on

  const DWORD result =
      SignalObjectAndWait(held.native(), semaphore_.native(), static_cast<DWORD>(timeout_ms), FALSE);
  const bool relocked = held.lock();
  const bool woken = result == WAIT_OBJECT_0;
  if (!woken && lock_.lock()) {
    count.fetch_sub(1);
    lock_.unlock();
  }
  return woken && relocked;
}

bool condition::has_waiters() const { return valid() && std::atomic_ref<std::int32_t>(*counter()).load() >= 1; }

bool condition::broadcast() {
  if (!valid()) return false;
  std::atomic_ref<std::int32_t> count(*counter());
  // Waiters count themselves under the lock before they sleep, and the
  // caller has passed the waiter lock that each holds until then, so a count
  // of 0 read now means nobody is waiting: skip the lock.
  if (count.load() < 1) return false;
  if (!lock_.lock()) return false;
  bool posted = false;
  const std::int32_t waiting = count.load();
  if (waiting >= 1) {
    posted = semaphore_.post(static_cast<std::uint32_t>(waiting));
    count.store(0);
  }
  return lock_.unlock() && posted;
}

}  // namespace ipc
