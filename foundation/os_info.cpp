/*
 * Gets the kernel's version through RtlGetNtVersionNumbers and the machine's processor
 * architecture. Each function is looked up by name at run time, so a system that lacks one falls
 * back instead of failing to load. Each version query loads ntdll afresh. The architecture check
 * tries IsWow64Process2 first, then GetNativeSystemInfo, then GetSystemInfo.
 */
#include "foundation/os_info.h"

#include <windows.h>

#include <fmt/format.h>

#include "foundation/scoped_handle.h"

namespace {

// The ARM64 values: the machine that IsWow64Process2 reports, and the architecture code returned
// for it.
constexpr USHORT kArm64Machine = 0xAA64;
constexpr int kArm64Architecture = 12;

// A function of a system DLL found at run time, or null.
template <typename Function>
Function FindFunction(HMODULE module, const char* name) {
  // GetProcAddress returns a generic function pointer; passing it through void(*)() converts it to
  // the wanted signature.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// RtlGetNtVersionNumbers, found at run time; no value when it is missing.
bool ReadNtVersion(NtVersion& version) {
  ScopedModule ntdll(LoadLibraryW(L"ntdll.dll"));
  if (!ntdll) return false;
  using Function = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  const auto function = FindFunction<Function>(ntdll.get(), "RtlGetNtVersionNumbers");
  if (!function) return false;
  function(&version.major, &version.minor, &version.build);
  version.build &= 0xFFFF;  // the high bits flag checked or free builds
  return true;
}

}  // namespace

NtVersion GetNtVersion() {
  NtVersion version;
  if (!ReadNtVersion(version)) return {};
  return version;
}

std::string GetOsVersionString() {
  NtVersion version;
  if (!ReadNtVersion(version)) return {};
  return fmt::format("{}.{}.{}", version.major, version.minor, version.build);
}

bool IsWindows7() {
  NtVersion version;
  return ReadNtVersion(version) && version.major == 6 && version.minor == 1;
}

int GetNativeProcessorArchitecture(bool use_wow64_process2) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (use_wow64_process2 && kernel32) {
    using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    const auto is_wow64_process2 =
        FindFunction<IsWow64Process2Function>(kernel32, "IsWow64Process2");
    USHORT process_machine = 0, native_machine = 0;
    // Only an ARM64 host returns here. Any other host, or a kernel32 without IsWow64Process2,
    // falls through to the system info below.
    if (is_wow64_process2 && is_wow64_process2(GetCurrentProcess(), &process_machine, &native_machine) &&
        native_machine == kArm64Machine) {
      return kArm64Architecture;
    }
  }
  SYSTEM_INFO info{};
  using GetNativeSystemInfoFunction = void(WINAPI*)(SYSTEM_INFO*);
  // When GetNativeSystemInfo is absent, GetSystemInfo is used; it gives the process's own view of
  // the processor.
  const auto get_native_system_info = kernel32 ? FindFunction<GetNativeSystemInfoFunction>(kernel32, "GetNativeSystemInfo") : nullptr;
  if (get_native_system_info) {
    get_native_system_info(&info);
  } else {
    GetSystemInfo(&info);
  }
  return info.wProcessorArchitecture;
}

std::string ProcessorArchitectureName(int architecture_code) {
  switch (architecture_code) {
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case PROCESSOR_ARCHITECTURE_ARM: return "ARM";
    case PROCESSOR_ARCHITECTURE_IA64: return "IA64";
    case PROCESSOR_ARCHITECTURE_AMD64: return "x64";
    case kArm64Architecture: return "ARM64";
    // Any code not listed, such as PROCESSOR_ARCHITECTURE_UNKNOWN, gives "Unknown".
    default: return "Unknown";
  }
}

std::string GetProcessorArchitectureName(bool use_wow64_process2) {
  return ProcessorArchitectureName(GetNativeProcessorArchitecture(use_wow64_process2));
}
