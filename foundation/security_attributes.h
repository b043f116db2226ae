// Security attributes for the kernel objects the installer shares with the
// product's other processes (IPC segments, mutexes, semaphores, markers).
// Those processes run as SYSTEM, elevated, or as the interactive user without
// administrator rights, and open an existing object asking for full access:
// the three get full access, every other account none.
#pragma once

#include <windows.h>

#include "foundation/token_user.h"

// The security of shared objects for one interactive user.
class SharedObjectSecurity {
 public:
  // Full access for SYSTEM, administrators and `interactive_user`; with no
  // user (SYSTEM with nobody at the console), for the first two only.
  explicit SharedObjectSecurity(const SidBytes& interactive_user);
  SharedObjectSecurity(const SharedObjectSecurity&) = delete;
  SharedObjectSecurity& operator=(const SharedObjectSecurity&) = delete;

  // Null when the descriptor could not be built.
  SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }

 private:
  SECURITY_ATTRIBUTES attributes_{};
  SECURITY_DESCRIPTOR descriptor_{};
  // Room for an ACL with three ACEs of SIDs of the largest size.
  alignas(DWORD) BYTE acl_[512]{};
  bool valid_ = false;
};

// The process-wide attributes for the interactive user (InteractiveUserSid),
// built on first use, or null when they could not be built (objects are then
// created with default security).
SECURITY_ATTRIBUTES* GetPermissiveSecurityAttributes();

// Access that a peer needs on an object created with those attributes; open
// existing objects with no more than this.
constexpr DWORD kSharedMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr DWORD kSharedSemaphoreAccess = SYNCHRONIZE | SEMAPHORE_MODIFY_STATE;
constexpr DWORD kSharedMappingAccess = FILE_MAP_READ | FILE_MAP_WRITE;
