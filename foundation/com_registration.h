// Registering a COM server DLL (a context-menu handler) with the system's
// regsvr32, silently.
#pragma once

#include <windows.h>

#include <string_view>

// regsvr32's exit code (0 registered) after waiting without a time limit, or
// 0xFFFFFFFF when it could not be started.
DWORD RegisterComDll(std::wstring_view dll_path);
