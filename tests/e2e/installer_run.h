// Runs the built installer as its own process, as the store or a user would
// start it, with a temporary folder of its own, and gives back its exit code
// and the log it wrote there.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/places/admin_only_folder.h"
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

// The same stripped, as it ships.
inline std::filesystem::path ReleaseInstaller() {
  return test_support::ExeFolder().parent_path() / L"src" / L"release" / L"PelloraInstaller.exe";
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

// How often `part` occurs in `text`, without overlaps.
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The lines of the log that report `event`, as parsed objects.
inline std::vector<nlohmann::json> Reports(const std::string& log, const std::string& event) {
  std::vector<nlohmann::json> reports;
  const std::string marker = "[report] " + event + " ";
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const size_t begin = at + marker.size();
    reports.push_back(nlohmann::json::parse(log.substr(begin, log.find('\n', begin) - begin), nullptr, false));
  }
  return reports;
}

// The access list of a saved task's folder.
enum class TaskFolderForm {
  // Administrators only, as an elevated run makes it (kAdminOnlyFolderSddl).
  kAdminOnly,
  // The same owner and protected list, with Modify for Users besides: a
  // folder in which the user could have written the task.
  kUsersMayChange,
};

// A task saved for the next logon, as an installer window leaves it: the
// file in the product's data folder and the logon entry.
class SavedTask {
 public:
  SavedTask(int count, const std::string& installer_param, TaskFolderForm form) {
    RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, kDataValue, data_.wstring());
    // Only a task folder of the administrators-only form is adopted.
    PSECURITY_DESCRIPTOR descriptor = Descriptor(form);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    CreateDirectoryW(file().parent_path().c_str(), &attributes);
    LocalFree(descriptor);
    const nlohmann::json task{
        {"count", count}, {"installer_param", installer_param}, {"display_name", ""}, {"timestamp", 0}};
    std::ofstream(file(), std::ios::binary) << task.dump();
    RegWriteString(HKEY_CURRENT_USER, RegView::k64, kRunKey, kRunValue,
                   L"\"launcher.exe\" --auto-continue-install \"1\"");
  }
  ~SavedTask() {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, kDataValue);
    RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, kRunKey, {kRunValue});
  }
  std::filesystem::path file() const { return data_ / L"continue_install_task" / L"task.json"; }
  // Whether the task folder reads back in the administrators-only form,
  // which Windows keeps and Wine does not.
  bool FolderHasAdminOnlyForm() const {
    const HANDLE folder = CreateFileW(file().parent_path().c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const bool form = HasAdminOnlyForm(folder);
    CloseHandle(folder);
    return form;
  }
  static bool LogonEntryExists() {
    return RegReadString(HKEY_CURRENT_USER, RegView::k64, kRunKey, kRunValue, L"") != L"";
  }
  // Whether a folder that keeps the access list of `form`, as Windows does,
  // reads as administrators-only to the installer's check.
  static bool FormReadsAsAdminOnly(TaskFolderForm form) {
    PSECURITY_DESCRIPTOR descriptor = Descriptor(form);
    const bool admin_only = DescriptorHasAdminOnlyForm(descriptor);
    LocalFree(descriptor);
    return admin_only;
  }

 private:
  // Freed with LocalFree.
  static PSECURITY_DESCRIPTOR Descriptor(TaskFolderForm form) {
    const std::wstring sddl = form == TaskFolderForm::kAdminOnly
                                  ? std::wstring(kAdminOnlyFolderSddl)
                                  : std::wstring(kAdminOnlyFolderSddl) + L"(A;OICI;0x1301bf;;;BU)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
    return descriptor;
  }

  static constexpr wchar_t kProductKey[] = L"SOFTWARE\\Morvale\\Pellora";
  static constexpr wchar_t kDataValue[] = L"PelloraData";
  static constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr wchar_t kRunValue[] = L"PelloraInstaller";
  std::filesystem::path data_ = test_support::MakeTempFolder(L"product-data");
};

}  // namespace e2e
