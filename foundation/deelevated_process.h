// Starting a program without administrator rights from the elevated installer:
// a restricted copy of the installer's token with the Administrators group
// disabled and no privileges, for programs that must not run elevated.
#pragma once

#include <windows.h>

#include <string_view>

// Starts "\"exe\" arguments" with the restricted token and waits at most
// 5 seconds; stores its exit code (STILL_ACTIVE, 259, when it still runs)
// through `exit_code` when given. Returns 0, ERROR_FILE_NOT_FOUND for a
// missing program, or the Win32 error of the failed step.
DWORD CreateProcessDeElevated(std::wstring_view exe_path, std::wstring_view arguments,
                              DWORD* exit_code = nullptr);
