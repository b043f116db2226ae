#include "foundation/deelevated_process.h"

#include <mutex>
#include <string>

#include <fmt/xchar.h>

#include "foundation/file_system.h"

namespace {

// The restricted copy gets the access of the handle it is made from, and
// lowering its integrity level needs the right to adjust its defaults.
constexpr DWORD kTokenAccess =
    TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | READ_CONTROL | TOKEN_ADJUST_DEFAULT;

struct LabelSetterHolder {
  std::mutex mutex;
  TokenLabelSetter setter;
};

LabelSetterHolder& LabelSetter() {
  static auto* const holder = new LabelSetterHolder;
  return *holder;
}

BOOL SetTokenLabel(HANDLE token, const TOKEN_MANDATORY_LABEL& label, DWORD size) {
  TokenLabelSetter setter;
  {
    std::lock_guard lock(LabelSetter().mutex);
    setter = LabelSetter().setter;
  }
  if (setter) return setter(token, label, size);
  return SetTokenInformation(token, TokenIntegrityLevel, const_cast<TOKEN_MANDATORY_LABEL*>(&label), size);
}

// The restricted token alone keeps the installer's high integrity: the
// program could then still write to the installer's process and to every
// object only elevated programs may change.
bool LowerToMediumIntegrity(HANDLE token) {
  BYTE medium[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof medium;
  if (!CreateWellKnownSid(WinMediumLabelSid, nullptr, medium, &sid_size)) return false;
  TOKEN_MANDATORY_LABEL label{};
  label.Label.Sid = medium;
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  return SetTokenLabel(token, label, static_cast<DWORD>(sizeof label + sid_size)) != FALSE;
}

}  // namespace

ScopedKernelHandle CreateDeElevatedToken(DWORD* error) {
  auto fail = [&](DWORD code) {
    if (error) *error = code;
    return ScopedKernelHandle();
  };
  ScopedKernelHandle own_token;
  if (!OpenProcessToken(GetCurrentProcess(), kTokenAccess, own_token.receive())) return fail(GetLastError());

  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof administrators;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size)) {
    return fail(ERROR_OUTOFMEMORY);
  }
  SID_AND_ATTRIBUTES disabled{administrators, 0};
  ScopedKernelHandle restricted;
  if (!CreateRestrictedToken(own_token.get(), DISABLE_MAX_PRIVILEGE, 1, &disabled, 0, nullptr, 0, nullptr,
                             restricted.receive())) {
    return fail(GetLastError());
  }
  if (!LowerToMediumIntegrity(restricted.get())) return fail(GetLastError());
  if (error) *error = ERROR_SUCCESS;
  return restricted;
}

DWORD CreateProcessDeElevated(std::wstring_view exe_path, std::wstring_view arguments, DWORD* exit_code) {
  return CreateProcessDeElevated(exe_path, arguments, exit_code, DeElevatedStart{});
}

DWORD CreateProcessDeElevated(std::wstring_view exe_path, std::wstring_view arguments, DWORD* exit_code,
                              const DeElevatedStart& start) {
  const std::wstring exe(exe_path), directory(start.directory);
  if (!FileExists(exe)) return ERROR_FILE_NOT_FOUND;

  DWORD error = ERROR_SUCCESS;
  const ScopedKernelHandle token = CreateDeElevatedToken(&error);
  if (!token) return error;

  std::wstring command_line = fmt::format(L"\"{}\" {}", exe, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (start.hidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(token.get(), exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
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

void SetTokenLabelSetterForTesting(TokenLabelSetter setter) {
  std::lock_guard lock(LabelSetter().mutex);
  LabelSetter().setter = std::move(setter);
}
