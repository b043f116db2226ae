// Starting a program without administrator rights from the elevated installer:
// a restricted copy of the installer's token with the Administrators group
// disabled and no privileges, for programs that must not run elevated.
#pragma once

#include <windows.h>

#include <string_view>

// Where the program runs and how long the caller waits for it.
struct DeElevatedStart {
  std::wstring_view directory;  // working folder; the installer's current one when empty
  bool hidden = false;          // its window starts hidden
  int timeout_ms = 5000;        // negative: waits without limit
};

// Starts "\"exe\" arguments" with the restricted token and waits as `start`
// says (by default 5 seconds, in the current folder, window shown); stores
// its exit code (STILL_ACTIVE, 259, when it still runs) through `exit_code`
// when given. Returns 0, ERROR_FILE_NOT_FOUND for a missing program, or the
// Win32 error of the failed step (an exit code that cannot be read included).
DWORD CreateProcessDeElevated(std::wstring_view exe_path, std::wstring_view arguments, DWORD* exit_code,
                              const DeElevatedStart& start);
DWORD CreateProcessDeElevated(std::wstring_view exe_path, std::wstring_view arguments, DWORD* exit_code = nullptr);
