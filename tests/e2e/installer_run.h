// Runs the built installer as its own process, as the store or a user would
// start it, with a temporary folder of its own, and gives back its exit code
// and the log it wrote there.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "foundation/registry.h"
#include "tests/support/process_runner.h"

namespace e2e {

struct InstallerRun {
  test_support::ChildResult result;
  std::string log;
  std::filesystem::path temp;  // the run's TMP and TEMP
};

inline std::filesystem::path BuiltInstaller() {
  return test_support::ExeFolder().parent_path() / L"src" / L"PelloraInstaller.exe";
}

// A copy with the named fixture's install configuration appended.
inline std::filesystem::path ConfiguredInstaller(const wchar_t* fixture) {
  return test_support::ExeFolder() / L"configured" / fixture / L"PelloraInstaller.exe";
}

// Points the installer's service requests at the local test services
// (127.0.0.1): no run of a test may reach the production hosts.
inline void UseTestServices() {
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, L"SOFTWARE\\Morvale\\Pellora", L"api_debug_mode", 1);
}

// `environment` adds variables to the run's environment or replaces them.
inline InstallerRun RunInstaller(const std::filesystem::path& installer, const std::wstring& arguments,
                                 DWORD timeout_ms = 60000,
                                 std::map<std::wstring, std::wstring> environment = {}) {
  UseTestServices();
  InstallerRun run;
  run.temp = test_support::MakeTempFolder(L"installer-run");
  environment[L"TMP"] = run.temp.wstring();
  environment[L"TEMP"] = run.temp.wstring();
  run.result = test_support::RunChild(L"\"" + installer.wstring() + L"\" " + arguments, environment, timeout_ms);
  run.log = test_support::ReadFileBytes(run.temp / L"Morvale" / L"Pellora" / L"pellora_install.log");
  return run;
}

// Points the installer's requests at the test host (the fixture
// "product_services") while it lives, so that no run asks the maker's service.
class ApiDebugMode {
 public:
  ApiDebugMode() { RegWriteQword(HKEY_CURRENT_USER, RegView::k64, kProductKey, L"api_debug_mode", 1); }
  ~ApiDebugMode() { RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, kProductKey, {L"api_debug_mode"}); }
  ApiDebugMode(const ApiDebugMode&) = delete;
  ApiDebugMode& operator=(const ApiDebugMode&) = delete;

 private:
  static constexpr wchar_t kProductKey[] = L"SOFTWARE\\Morvale\\Pellora";
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace e2e
