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
  // Passing through the lock makes a waiter that has tested its condition
  // but not yet started waiting finish getting in line first.
  if (lock_.lock()) lock_.unlock();
  return condition_.broadcast();
}

void waiter::quit_waiting() {
  quit_.store(true);
  broadcast();
}

}  // namespace ipc
