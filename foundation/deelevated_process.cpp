#include "foundation/deelevated_process.h"

#include <string>

#include <fmt/xchar.h>

#include "foundation/file_system.h"
#include "foundation/scoped_handle.h"

namespace {

constexpr DWORD kTokenAccess = TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | READ_CONTROL;

}  // namespace

DWORD CreateProcessDeElevated(std::wstring_view exe_path, std::wstring_view arguments, DWORD* exit_code) {
  return CreateProcessDeElevated(exe_path, arguments, exit_code, DeElevatedStart{});
}

DWORD CreateProcessDeElevated(std::wstring_view exe_path, std::wstring_view arguments, DWORD* exit_code,
                              const DeElevatedStart& start) {
  const std::wstring exe(exe_path), directory(start.directory);
  if (!FileExists(exe)) return ERROR_FILE_NOT_FOUND;

  ScopedKernelHandle own_token;
  if (!OpenProcessToken(GetCurrentProcess(), kTokenAccess, own_token.receive())) return GetLastError();

  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof administrators;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size)) {
    return ERROR_OUTOFMEMORY;
  }
  SID_AND_ATTRIBUTES disabled{administrators, 0};
  ScopedKernelHandle restricted;
  if (!CreateRestrictedToken(own_token.get(), DISABLE_MAX_PRIVILEGE, 1, &disabled, 0, nullptr, 0, nullptr,
                             restricted.receive())) {
    return GetLastError();
  }

  std::wstring command_line = fmt::format(L"\"{}\" {}", exe, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (start.hidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(restricted.get(), exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
    return GetLastError();
  }
  ScopedKernelHandle process_handle(process.hProcess), thread_handle(process.hThread);
  WaitForSingleObject(process_handle.get(), start.timeout_ms < 0 ? INFINITE : static_cast<DWORD>(start.timeout_ms));
  if (!exit_code) return ERROR_SUCCESS;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_handle.get(), &code)) return GetLastError();
  *exit_code = code;
  return ERROR_SUCCESS;
}
