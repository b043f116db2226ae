// Starting a program without administrator rights from the elevated installer:
// a restricted copy of the installer's token with the Administrators group for
// deny only, no privileges and medium integrity, the level at which the
// user's own programs run, for programs that must not run elevated (the web
// browser among them).
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "foundation/scoped_handle.h"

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
// Win32 error of the failed step (an exit code that cannot be read included);
// nothing is started when the token cannot be made.
DWORD CreateProcessDeElevated(std::wstring_view exe_path, std::wstring_view arguments, DWORD* exit_code,
                              const DeElevatedStart& start);
DWORD CreateProcessDeElevated(std::wstring_view exe_path, std::wstring_view arguments, DWORD* exit_code = nullptr);

// The token such a program runs with, as a primary token; empty, with the
// Win32 error of the failed step in `error`, when it cannot be made.
ScopedKernelHandle CreateDeElevatedToken(DWORD* error);

// How the token's integrity level is set: SetTokenInformation unless a test
// stands in its own (an empty function restores it). Wine accepts the call
// and goes on reporting every token at high integrity.
using TokenLabelSetter = std::function<BOOL(HANDLE token, const TOKEN_MANDATORY_LABEL& label, DWORD size)>;
void SetTokenLabelSetterForTesting(TokenLabelSetter setter);
