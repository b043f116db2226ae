// Work in places the user can write (the temporary folders, the roaming
// profile's tables, the Desktop and Start Menu folders): as a second wall
// behind the checks on links, that work runs with the user's own
// non-elevated rights. The calling thread impersonates the restricted token
// that the installer also gives the programs it starts without elevation
// (CreateDeElevatedToken: Administrators for deny only, no privileges, medium
// integrity), with the user as the owner of what it creates, so a link that
// a check missed leads only where the user could write anyway.
#pragma once

#include <windows.h>

#include "foundation/scoped_handle.h"

class ActingAsUser {
 public:
  // Starts impersonating on the calling thread; active() tells whether it
  // did. Nested holders are allowed: each restores what it found.
  ActingAsUser();
  ~ActingAsUser();
  ActingAsUser(const ActingAsUser&) = delete;
  ActingAsUser& operator=(const ActingAsUser&) = delete;

  bool active() const { return active_; }
  // The Win32 error when it could not start.
  DWORD error() const { return error_; }

 private:
  ScopedKernelHandle previous_;  // the thread's earlier token, if any
  bool active_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

// The impersonation token used (made once per process and kept); empty with
// the error in `error` when it cannot be made.
HANDLE UserWorkToken(DWORD* error = nullptr);

// Whether the calling thread runs with that token now.
bool ThreadActsAsUser();
