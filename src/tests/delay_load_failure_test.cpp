// A program that carries the installer's delay-load failure hook calls
// functions of a DLL that no machine has and functions that system DLLs do
// not export: each call fails the way its DLL's functions report failure,
// and the program goes on.
#include <windows.h>

#include <gtest/gtest.h>

#include <nb30.h>

#include <cstdint>

extern "C" {
uintptr_t WINAPI AbsentProbeFirst();
uintptr_t WINAPI AbsentProbeSecond();
uintptr_t WINAPI WinHttpNoSuchFunction();
uintptr_t WINAPI WlanNoSuchFunction();
uintptr_t WINAPI BCryptNoSuchFunction();
uintptr_t WINAPI SecNoSuchFunction();
uintptr_t WINAPI NetbiosNoSuchFunction();
}

namespace {

TEST(DelayLoadFailure, CallsIntoMissingDllsAndFunctionsFailCleanly) {
  const struct {
    const char* name;
    uintptr_t (*call)();
    uintptr_t result;
    DWORD last_error;
  } cases[] = {
      {"a missing DLL", [] { return AbsentProbeFirst(); }, 0, ERROR_MOD_NOT_FOUND},
      {"the same missing DLL again", [] { return AbsentProbeFirst(); }, 0, ERROR_MOD_NOT_FOUND},
      {"another function of the missing DLL", [] { return AbsentProbeSecond(); }, 0, ERROR_MOD_NOT_FOUND},
      {"a missing function: zero is failure", [] { return WinHttpNoSuchFunction(); }, 0, ERROR_PROC_NOT_FOUND},
      {"a missing function: Win32 error code", [] { return WlanNoSuchFunction(); }, ERROR_PROC_NOT_FOUND,
       ERROR_PROC_NOT_FOUND},
      {"a missing function: NTSTATUS", [] { return BCryptNoSuchFunction(); }, 0xC0000139u, ERROR_PROC_NOT_FOUND},
      {"a missing function: SECURITY_STATUS", [] { return SecNoSuchFunction(); }, 0x80090302u,
       ERROR_PROC_NOT_FOUND},
      {"a missing function: NetBIOS return code", [] { return NetbiosNoSuchFunction(); }, NRC_SYSTEM,
       ERROR_PROC_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(GetLastError(), c.last_error);
  }
}

}  // namespace
