// Starting programs, documents and links with the shell's "open" verb, the
// way the installer starts every program it hands over to (component setups,
// the store, the uninstaller, web pages).
#pragma once

#include <windows.h>

#include <string_view>

// Without `wait`: 0, or the Win32 error when the shell could not start it.
// With `wait`: the program's exit code after at most `timeout_ms` (negative
// waits without limit), STILL_ACTIVE (259) when it still runs; 0 when the
// shell started no new process. `show` false hides the window.
DWORD ShellExecuteOpen(std::wstring_view file, std::wstring_view parameters, bool wait,
                       std::wstring_view directory, bool show, int timeout_ms);

// Waits at most 5 seconds, window shown.
DWORD ShellExecuteOpenWait(std::wstring_view file, std::wstring_view parameters,
                           std::wstring_view directory = {});
