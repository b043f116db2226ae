// Stands in for a newer installer that the self-update downloads and starts:
// writes the command line it was started with, as UTF-8, beside itself into
// "<own file name>.cmdline" and ends.
#include <windows.h>

#include <string>

int wmain() {
  wchar_t own_path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  const std::wstring record = std::wstring(own_path) + L".cmdline";
  const wchar_t* command_line = GetCommandLineW();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, command_line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, command_line, -1, text.data(), bytes, nullptr, nullptr);
  // Written under another name and renamed, so a reader never sees half of it.
  const std::wstring partial = record + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  CloseHandle(file);
  return ok && MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
