// The system DLLs outside KnownDLLs are delay-loaded (cmake/DelayImports.cmake),
// and one of them may be missing on a machine (wlanapi.dll on a server without
// the wireless service) or lack a function on an older Windows. Without this
// hook the first call raises 0xC06D007E or 0xC06D007F and ends the installer.
// With it the call fails the way its function reports a failure, and the
// caller goes on as after any other failure of that call.
#include <windows.h>

#include <delayimp.h>
#include <nb30.h>

#include <cstdint>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Stands in for the function: sets the last error and returns the value
// that means failure to its caller. Any function may be replaced by it: the
// caller cleans up its own arguments on x64.
template <uintptr_t kResult, DWORD kLastError>
uintptr_t WINAPI FailedCall() {
  SetLastError(kLastError);
  return kResult;
}

template <uintptr_t kResult, DWORD kLastError>
FARPROC Fallback() {
  return reinterpret_cast<FARPROC>(&FailedCall<kResult, kLastError>);
}

struct FailureForms {
  FARPROC missing_dll;
  FARPROC missing_function;
};

// The delay-loaded DLLs whose functions return a status code that is zero on
// success: their failure is that code. Every other function reports a
// failure with zero (FALSE, a null handle or pointer, no characters).
struct StatusDll {
  const char* name;
  FailureForms forms;
};

FailureForms FormsFor(const char* dll) {
  static const StatusDll kStatusDlls[] = {
      {"wlanapi.dll",
       {Fallback<ERROR_MOD_NOT_FOUND, ERROR_MOD_NOT_FOUND>(), Fallback<ERROR_PROC_NOT_FOUND, ERROR_PROC_NOT_FOUND>()}},
      {"bcrypt.dll",
       {Fallback<STATUS_DLL_NOT_FOUND, ERROR_MOD_NOT_FOUND>(),
        Fallback<STATUS_ENTRYPOINT_NOT_FOUND, ERROR_PROC_NOT_FOUND>()}},
      {"secur32.dll",
       {Fallback<static_cast<uint32_t>(SEC_E_UNSUPPORTED_FUNCTION), ERROR_MOD_NOT_FOUND>(),
        Fallback<static_cast<uint32_t>(SEC_E_UNSUPPORTED_FUNCTION), ERROR_PROC_NOT_FOUND>()}},
      {"netapi32.dll", {Fallback<NRC_OPENERR, ERROR_MOD_NOT_FOUND>(), Fallback<NRC_SYSTEM, ERROR_PROC_NOT_FOUND>()}},
  };
  for (const StatusDll& status_dll : kStatusDlls) {
    if (lstrcmpiA(dll, status_dll.name) == 0) return status_dll.forms;
  }
  return {Fallback<0, ERROR_MOD_NOT_FOUND>(), Fallback<0, ERROR_PROC_NOT_FOUND>()};
}

// Given to the loader helper for a DLL that cannot be loaded: this image,
// which exports none of the system's function names, so each function of
// that DLL is then looked up, not found and replaced by its fallback. The
// helper keeps it as the DLL's handle and may free it once when two threads
// meet the missing DLL at once, so each hand-out holds a reference.
HMODULE PlaceholderModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&__ImageBase), &module);
  return module;
}

FARPROC WINAPI OnDelayLoadFailure(unsigned notification, PDelayLoadInfo info) {
  if (!info || !info->szDll) return nullptr;
  switch (notification) {
    case dliFailLoadLib:
      return reinterpret_cast<FARPROC>(PlaceholderModule());
    case dliFailGetProc: {
      const FailureForms forms = FormsFor(info->szDll);
      const bool dll_missing = info->hmodCur == reinterpret_cast<HMODULE>(&__ImageBase);
      return dll_missing ? forms.missing_dll : forms.missing_function;
    }
    default:
      return nullptr;
  }
}

}  // namespace

PfnDliHook __pfnDliFailureHook2 = OnDelayLoadFailure;
