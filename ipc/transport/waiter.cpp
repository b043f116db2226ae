#include "ipc/transport/waiter.h"

#include "ipc/transport/object_names.h"

namespace ipc {

bool waiter::open(std::string_view name, bool global) {
  quit_.store(false);
  if (!condition_.open(names::join(names::kWaiterCondition, name), global)) return false;
  if (!lock_.open(names::join(names::kWaiterLock, name))) {
    condition_.close();
    return false;
  }
  return true;
}

void waiter::close() {
  condition_.close();
  lock_.close();
}

bool waiter::broadcast() {
  // A waiter tests its condition and counts itself while holding the lock,
  // and lets go of it only as it starts waiting. So with nobody counted, a
  // free lock, and still nobody counted, no thread can have tested before
  // the change this broadcast announces and not be waiting yet: nobody needs
  // waking (the first count read spares the system call when some do).
  if (!condition_.has_waiters() && lock_.is_free() && !condition_.has_waiters()) return false;
  // Passing through the lock makes a waiter that has tested its condition
  // but not yet started waiting finish getting in line first.
  if (lock_.lock()) lock_.unlock();
  return condition_.broadcast();
}

bool waiter::has_waiters() const { return condition_.has_waiters(); }

std::uint64_t remaining_ms(std::chrono::steady_clock::time_point start, std::uint64_t timeout_ms) {
  if (timeout_ms == kInfinite) return kInfinite;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed <= std::chrono::steady_clock::duration::zero()) return timeout_ms;
  const auto elapsed_ms = static_cast<std::uint64_t>(std::chrono::floor<std::chrono::milliseconds>(elapsed).count());
  return elapsed_ms >= timeout_ms ? 0 : timeout_ms - elapsed_ms;
}

void waiter::quit_waiting() {
  quit_.store(true);
  broadcast();
}

}  // namespace ipc
