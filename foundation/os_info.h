// The Windows version as the kernel reports it (not the compatibility-shimmed
// one) and the machine's processor architecture, ARM64 under emulation too.
#pragma once

#include <windows.h>

#include <string>

struct NtVersion {
  DWORD major = 0, minor = 0, build = 0;
};
// Through RtlGetNtVersionNumbers of ntdll, found at run time; 0.0.0 when
// ntdll does not tell. The build is its low 16 bits.
NtVersion GetNtVersion();

// "major.minor.build", or "" when ntdll does not tell.
std::string GetOsVersionString();
bool IsWindows7();

// The PROCESSOR_ARCHITECTURE_* code of the machine; with `use_wow64_process2`
// an ARM64 machine running this x64 program says ARM64 (12).
int GetNativeProcessorArchitecture(bool use_wow64_process2);
// "x86", "ARM", "IA64", "x64", "ARM64" or "Unknown".
std::string GetProcessorArchitectureName(bool use_wow64_process2);
std::string ProcessorArchitectureName(int architecture_code);
