#include "foundation/user_impersonation.h"

#include <windows.h>
#include <wtsapi32.h>

#include <atomic>
#include <utility>

#include "foundation/scoped_handle.h"

namespace {

std::atomic<bool> user_hive_switch{false};

}  // namespace

UserImpersonation::~UserImpersonation() { Revert(); }

UserImpersonation::UserImpersonation(UserImpersonation&& other) noexcept
    : active_(std::exchange(other.active_, false)) {}

UserImpersonation& UserImpersonation::operator=(UserImpersonation&& other) noexcept {
  if (this != &other) {
    Revert();
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

void UserImpersonation::Revert() {
  if (active_) RevertToSelf();
  active_ = false;
}

ScopedKernelHandle ConsoleUserToken() {
  const DWORD session = WTSGetActiveConsoleSessionId();
  ScopedKernelHandle token;
  if (session == 0xFFFFFFFF || !WTSQueryUserToken(session, token.receive())) return {};
  return token;
}

UserImpersonation ImpersonateConsoleUser() {
  const ScopedKernelHandle token = ConsoleUserToken();
  if (!token) return {};
  return UserImpersonation(ImpersonateLoggedOnUser(token.get()) != FALSE);
}

bool IsUserHiveSwitchOn() { return user_hive_switch.load(std::memory_order_relaxed); }

void SetUserHiveSwitch(bool on) { user_hive_switch.store(on, std::memory_order_relaxed); }
