#include "foundation/com_registration.h"

#include <string>

#include <fmt/xchar.h>

#include "foundation/scoped_handle.h"
#include "foundation/system_programs.h"

namespace {

constexpr DWORD kNotStarted = 0xFFFFFFFF;

}  // namespace

DWORD RegisterComDll(std::wstring_view dll_path) {
  const std::wstring regsvr32 = SystemProgramPath(kRegsvr32Program);
  if (regsvr32.empty()) return kNotStarted;
  std::wstring command_line = fmt::format(L"\"{}\" /s \"{}\"", regsvr32, dll_path);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(regsvr32.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return kNotStarted;
  }
  ScopedKernelHandle process_handle(process.hProcess), thread_handle(process.hThread);
  WaitForSingleObject(process_handle.get(), INFINITE);
  DWORD exit_code = kNotStarted;
  GetExitCodeProcess(process_handle.get(), &exit_code);
  return exit_code;
}
