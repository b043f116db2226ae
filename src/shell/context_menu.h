// The store's Explorer context menus: the packaged program that adds the
// Windows 11 menu entries, the classic shell-extension library and, when it
// is installed, the AI assistant's library, each registered from the
// store's application folder.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "foundation/os_info.h"

// In the application folder (created when missing).
std::wstring GetWin11ContextMenuAppPath();
std::wstring GetContextMenuExtDllPath();
std::wstring GetAiAssistantContextMenuDllPath();

// What the registration asks of the system; tests stand in for it.
struct ContextMenuSystem {
  std::function<NtVersion()> windows_version;
  // Starts a program with the shell's "open" verb, hidden, waits at most
  // 15 s: its exit code (non-zero also when it could not start or still runs).
  std::function<DWORD(const std::wstring& program, const std::wstring& arguments)> run_and_wait;
  // regsvr32 /s on the library, waiting without limit.
  std::function<DWORD(const std::wstring& dll)> register_com_dll;
};
ContextMenuSystem SystemForContextMenu();

// Windows 11: the menu program with "/i"; Windows 8.1 preview (6.4) and 10 or
// later: regsvr32 on the classic library; any Windows: the AI assistant's
// library when it exists. False when the first or second did not succeed;
// the third is not counted.
bool RegisterContextMenu();
bool RegisterContextMenu(const ContextMenuSystem& system);
