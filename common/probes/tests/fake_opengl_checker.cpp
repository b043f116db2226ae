// Stands in for the engine's OpenGL check program in tests: appends the
// folder it runs in as one line to "runs.log" beside itself and exits with 3.
#include <windows.h>

#include <filesystem>
#include <fstream>

int wmain() {
  wchar_t own_path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  std::wofstream(std::filesystem::path(own_path).parent_path() / L"runs.log", std::ios::app) << current << L"\n";
  return 3;
}
