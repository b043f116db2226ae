// A stand-in for a component's "Setup.exe". It records its arguments as one
// line of "setup_command_line.txt" beside itself, then does what
// "stub_setup.json" beside it says (every key optional):
//   "runs_file": records the same line in this file too, which lies outside
//     the component's folder and so keeps the runs of every extraction;
//   "hold_on_run": on this run (counted in "runs_file"), holds until it is
//     ended from outside, a setup that runs while its install is killed;
//   "exit_code": ends with this code at once (a failing setup);
//   "store_version": sets up the store client as a real setup would: the
//     store's version under the product key's "Pellora" sub-key, the store
//     and engine programs in Application\<version>, and the launcher, the
//     uninstaller and the .apk icon in Application, all copied from the
//     component's folder (the store program from "PelloraStore.exe");
//   "product_key": the product key for that (default
//     "SOFTWARE\Morvale\Pellora").
// Without the file it ends with 0 after the record.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/tools/component_stubs/stub_record.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::wstring ReadMachineString(const std::wstring& key, const wchar_t* name) {
  wchar_t value[MAX_PATH * 2] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

bool WriteMachineString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG result = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}

// Replaces what an earlier setup of the component left at `to`.
bool Copy(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  fs::remove(to, error);
  return fs::copy_file(from, to, error);
}

int SetUpStore(const fs::path& folder, const std::wstring& product_key, const std::wstring& version) {
  const std::wstring install_path = ReadMachineString(product_key, L"InstallPath");
  if (install_path.empty()) return 10;
  if (!WriteMachineString(product_key + L"\\Pellora", L"Version", version)) return 11;
  const fs::path application = fs::path(install_path) / L"Application";
  const bool copied = Copy(folder / L"PelloraStore.exe", application / version / L"PelloraStore.exe") &&
                      Copy(folder / L"PelloraStore.exe", application / version / L"Pellora.exe") &&
                      Copy(folder / L"PelloraLauncher.exe", application / L"PelloraLauncher.exe") &&
                      Copy(folder / L"Uninstall.exe", application / L"Uninstall.exe") &&
                      Copy(folder / L"resources" / L"icon" / L"apk.ico", application / L"apk.ico");
  return copied ? 0 : 12;
}

}  // namespace

int wmain() {
  const fs::path folder = stub::OwnFolder();
  stub::AppendLine(folder / L"setup_command_line.txt", stub::ArgumentsText());

  std::ifstream file(folder / L"stub_setup.json", std::ios::binary);
  if (!file) return 0;
  std::stringstream text;
  text << file.rdbuf();
  const nlohmann::json behaviour = nlohmann::json::parse(text.str(), nullptr, false);
  if (!behaviour.is_object()) return 13;
  if (behaviour.contains("runs_file")) {
    const fs::path runs = Wide(behaviour["runs_file"].get<std::string>());
    stub::AppendLine(runs, stub::ArgumentsText());
    if (behaviour.value("hold_on_run", 0) == static_cast<int>(stub::RecordedLineCount(runs))) Sleep(INFINITE);
  }
  if (behaviour.contains("exit_code")) return behaviour["exit_code"].get<int>();
  if (!behaviour.contains("store_version")) return 0;
  const std::wstring product_key = Wide(behaviour.value("product_key", std::string("SOFTWARE\\Morvale\\Pellora")));
  return SetUpStore(folder, product_key, Wide(behaviour["store_version"].get<std::string>()));
}
