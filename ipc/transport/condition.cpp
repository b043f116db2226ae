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

wait_end condition::wait(sync::mutex& held, std::uint64_t timeout_ms) {
  if (!valid()) return wait_end::timed_out;
  std::atomic_ref<std::int32_t> count(*counter());
  if (!lock_.lock()) return wait_end::timed_out;
  const std::int32_t before = count.load();
  count.store(before < 0 ? 1 : before + 1);
  lock_.unlock();  // a failure is printed and waiting goes on

  // Alertable, so that interrupt_wait can end it from within this process.
  const DWORD result = SignalObjectAndWait(held.native(), semaphore_.native(), static_cast<DWORD>(timeout_ms), TRUE);
  const bool relocked = held.lock();
  const bool woken = result == WAIT_OBJECT_0;
  if (!woken && lock_.lock()) {
    count.fetch_sub(1);
    lock_.unlock();
  }
  // An interruption ends the wait with WAIT_IO_COMPLETION. Wine ends a wait
  // in progress as failed instead (it signals `held` again on the way out)
  // and keeps the call pending, which an alertable pause of no length then
  // delivers.
  if (result == WAIT_IO_COMPLETION || (!woken && SleepEx(0, TRUE) == WAIT_IO_COMPLETION)) {
    return wait_end::interrupted;
  }
  return woken && relocked ? wait_end::woken : wait_end::timed_out;
}

namespace {

void CALLBACK interrupting_call(ULONG_PTR) {}

}  // namespace

bool interrupt_wait(HANDLE thread) { return QueueUserAPC(&interrupting_call, thread, 0) != 0; }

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
