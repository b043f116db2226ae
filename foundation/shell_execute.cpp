#include "foundation/shell_execute.h"

#include <shellapi.h>

#include <string>

#include "foundation/scoped_handle.h"

namespace {

constexpr int kShellExecuteWaitMs = 5000;

const wchar_t* NullIfEmpty(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

DWORD ShellExecuteOpen(std::wstring_view file, std::wstring_view parameters, bool wait,
                       std::wstring_view directory, bool show, int timeout_ms) {
  const std::wstring file_text(file), parameters_text(parameters), directory_text(directory);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | (wait ? SEE_MASK_NOCLOSEPROCESS : 0);
  info.lpVerb = L"open";
  info.lpFile = file_text.c_str();
  info.lpParameters = NullIfEmpty(parameters_text);
  info.lpDirectory = NullIfEmpty(directory_text);
  info.nShow = show ? SW_SHOWNORMAL : SW_HIDE;
  if (!ShellExecuteExW(&info)) return GetLastError();
  if (!info.hProcess) return 0;

  ScopedKernelHandle process(info.hProcess);
  WaitForSingleObject(process.get(), timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.get(), &exit_code)) return GetLastError();
  return exit_code;
}

DWORD ShellExecuteOpenWait(std::wstring_view file, std::wstring_view parameters, std::wstring_view directory) {
  return ShellExecuteOpen(file, parameters, true, directory, true, kShellExecuteWaitMs);
}
