// Acting as the user of the active console session: the registry helpers and
// the shell-folder lookup can do so when the installer runs as SYSTEM and the
// user-hive switch is on, so HKEY_CURRENT_USER and the user's folders are the
// console user's rather than SYSTEM's.
#pragma once

#include "foundation/scoped_handle.h"

// Holds an impersonation of the calling thread and reverts it when it ends;
// an empty holder does nothing.
class UserImpersonation {
 public:
  UserImpersonation() = default;
  ~UserImpersonation();
  UserImpersonation(UserImpersonation&& other) noexcept;
  UserImpersonation& operator=(UserImpersonation&& other) noexcept;
  UserImpersonation(const UserImpersonation&) = delete;
  UserImpersonation& operator=(const UserImpersonation&) = delete;

  bool active() const { return active_; }

 private:
  friend UserImpersonation ImpersonateConsoleUser();
  explicit UserImpersonation(bool active) : active_(active) {}
  void Revert();

  bool active_ = false;
};

// The token of the user signed in at the console (asking for it needs the
// privileges of SYSTEM); empty when there is none or it cannot be had.
ScopedKernelHandle ConsoleUserToken();

// Impersonates the console session's user on the calling thread; empty when
// the session has no user token or the impersonation fails.
UserImpersonation ImpersonateConsoleUser();

// Whether HKEY_CURRENT_USER and the shell folders mean the console user's when
// the installer runs as SYSTEM. Off at start; the installer never turns it on.
bool IsUserHiveSwitchOn();
void SetUserHiveSwitch(bool on);
