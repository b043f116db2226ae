/*
 * Both functions open the process's own token with only the access they need and return early on
 * any failure. When it cannot ask, the elevation check answers false.
 */
#include "foundation/privileges.h"

#include <windows.h>

#include <string>

#include "foundation/scoped_handle.h"

bool IsProcessElevated() {
  ScopedKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  // The size must match exactly, so a partial answer does not count as elevated.
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         size == sizeof elevation && elevation.TokenIsElevated != 0;
}

void SetPrivilege(bool enable, std::wstring_view privilege_name) {
  ScopedKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.receive())) return;
  const std::wstring name(privilege_name);
  TOKEN_PRIVILEGES privileges{};
  if (!LookupPrivilegeValueW(nullptr, name.c_str(), &privileges.Privileges[0].Luid)) return;
  privileges.PrivilegeCount = 1;
  // Only this one privilege is changed; an attribute of 0 turns it off.
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr);
}
