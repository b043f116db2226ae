#include "foundation/places/acting_as_user.h"

#include <mutex>
#include <vector>

#include "foundation/deelevated_process.h"
#include "foundation/token_user.h"

namespace {

struct WorkToken {
  std::once_flag made;
  HANDLE token = nullptr;
  DWORD error = ERROR_SUCCESS;
};

WorkToken& Token() {
  // Never destroyed: threads may act as the user while the process exits.
  static WorkToken* token = new WorkToken;
  return *token;
}

// An impersonation copy of the restricted token, owning what it creates as
// the user rather than as Administrators (whose group it holds for deny
// only).
void MakeWorkToken(WorkToken& work) {
  DWORD error = ERROR_SUCCESS;
  const ScopedKernelHandle primary = CreateDeElevatedToken(&error);
  if (!primary) {
    work.error = error;
    return;
  }
  ScopedKernelHandle impersonation;
  if (!DuplicateTokenEx(primary.get(), TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, nullptr,
                        SecurityImpersonation, TokenImpersonation, impersonation.receive())) {
    work.error = GetLastError();
    return;
  }
  SidBytes user = TokenUserSid(impersonation.get());
  if (user.empty()) {
    work.error = ERROR_INVALID_SID;
    return;
  }
  // Where the system cannot change the default owner (Wine), what the work
  // makes keeps the token's default owner; the rights are the user's either
  // way.
  TOKEN_OWNER owner{user.data()};
  SetTokenInformation(impersonation.get(), TokenOwner, &owner, sizeof owner);
  work.token = impersonation.release();
}

bool AdministratorsDenyOnly(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD index = 0; index < groups->GroupCount; ++index) {
    if (IsWellKnownSid(groups->Groups[index].Sid, WinBuiltinAdministratorsSid)) {
      return (groups->Groups[index].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) != 0;
    }
  }
  // Not in the token at all: a standard user's own token.
  return true;
}

}  // namespace

HANDLE UserWorkToken(DWORD* error) {
  WorkToken& work = Token();
  std::call_once(work.made, MakeWorkToken, std::ref(work));
  if (error) *error = work.error;
  return work.token;
}

ActingAsUser::ActingAsUser() {
  const HANDLE token = UserWorkToken(&error_);
  if (!token) return;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, previous_.receive())) {
    const DWORD error = GetLastError();
    if (error != ERROR_NO_TOKEN) {
      error_ = error;
      return;
    }
  }
  if (!SetThreadToken(nullptr, token)) {
    error_ = GetLastError();
    return;
  }
  active_ = true;
}

ActingAsUser::~ActingAsUser() {
  if (!active_) return;
  // Back to what the thread had: an earlier impersonation, or its process's.
  if (!SetThreadToken(nullptr, previous_ ? previous_.get() : nullptr)) RevertToSelf();
}

bool ThreadActsAsUser() {
  ScopedKernelHandle token;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.receive())) return false;
  const HANDLE work = UserWorkToken();
  if (!work) return false;
  return TokenUserSid(token.get()) == TokenUserSid(work) && AdministratorsDenyOnly(token.get());
}
