// The installer's own security context: whether it runs elevated, and turning
// a named privilege of its token on or off around an operation that needs it.
#pragma once

#include <string_view>

// True when the process token reports elevation.
bool IsProcessElevated();

// Enables or disables the privilege (for example "SeDebugPrivilege") on the
// process token. Failures are silent: the caller sees them only through the
// operation that needed the privilege.
void SetPrivilege(bool enable, std::wstring_view privilege_name);
inline void DisablePrivilege(std::wstring_view privilege_name) { SetPrivilege(false, privilege_name); }
