// Named mutexes and semaphores shared with the product's other processes,
// and the security attributes every kernel object of the transport is created
// with. Names are full kernel names (namespace prefix included, if any).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "foundation/scoped_handle.h"

namespace ipc {

// The process-wide attributes of every mapping, mutex and semaphore of the
// transport; null when they could not be built (default security then).
SECURITY_ATTRIBUTES* get_security_attributes();

namespace sync {

class mutex {
 public:
  // Creates or opens the mutex, not owned.
  bool open(std::string_view name);
  void close() { handle_.reset(); }
  bool valid() const { return handle_.valid(); }
  HANDLE native() const { return handle_.get(); }

  // Waits without a time limit; a mutex abandoned by a thread or process
  // that ended while holding it is taken over, released and waited for again.
  bool lock();
  bool unlock();
  // True when no thread of any process holds the mutex at this moment; false
  // when it is held or its state cannot be read. One call to the system,
  // where a pass through the lock takes two.
  bool is_free() const;

 private:
  ScopedKernelHandle handle_;
};

class semaphore {
 public:
  // Creates or opens the semaphore (initial count 0, no practical maximum).
  bool open(std::string_view name);
  void close() { handle_.reset(); }
  bool valid() const { return handle_.valid(); }
  HANDLE native() const { return handle_.get(); }

  bool post(std::uint32_t count);

 private:
  ScopedKernelHandle handle_;
};

}  // namespace sync
}  // namespace ipc
