/*
 * Reads the owner SID of a kernel object and judges it against SYSTEM, Administrators and a list
 * of accounts, comparing SIDs as raw bytes. KernelObjectOwner and TokenDefaultOwner copy the SID
 * out before the system memory holding it is freed, so callers keep a plain byte vector.
 * OwnObjectOwners gathers the interactive user and this token's default owner for
 * IsTrustedObjectOwner.
 */
#include "foundation/object_owner.h"

#include <aclapi.h>

#include <algorithm>

#include "foundation/scoped_handle.h"

namespace {

SidBytes CopySid(PSID sid) {
  if (!sid || !IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const BYTE*>(sid);
  return SidBytes(bytes, bytes + GetLengthSid(sid));
}

SidBytes TokenDefaultOwner() {
  ScopedKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return {};
  DWORD size = 0;
  // This first call only asks for the size, so its failure is expected; a size below TOKEN_OWNER
  // means the query itself failed.
  GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
  if (size < sizeof(TOKEN_OWNER)) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.get(), TokenOwner, buffer.data(), size, &size)) return {};
  return CopySid(reinterpret_cast<const TOKEN_OWNER*>(buffer.data())->Owner);
}

}  // namespace

SidBytes KernelObjectOwner(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  const ScopedLocalMemory held(descriptor);
  return CopySid(owner);
}

std::vector<SidBytes> OwnObjectOwners() { return {InteractiveUserSid(), TokenDefaultOwner()}; }

bool IsTrustedObjectOwner(const SidBytes& owner, const std::vector<SidBytes>& accounts) {
  if (owner.empty()) return false;
  const PSID sid = const_cast<BYTE*>(owner.data());
  // The stored length must match the SID's own length, so bytes with extra data after the SID
  // never match.
  if (!IsValidSid(sid) || GetLengthSid(sid) != owner.size()) return false;
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  return std::any_of(accounts.begin(), accounts.end(),
                     [&owner](const SidBytes& account) { return !account.empty() && account == owner; });
}
