#include "src/tool/auto_continue_install.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/report/reporter.h"
#include "foundation/bounded_json.h"
#include "foundation/command_line.h"
#include "foundation/executable_path.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/product_files.h"
#include "foundation/registry.h"
#include "foundation/strict_json.h"
#include "foundation/text_encoding.h"
#include "src/config/option_names.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"PelloraInstaller";
constexpr wchar_t kTaskFolder[] = L"continue_install_task";
constexpr wchar_t kTaskFile[] = L"task.json";
// Tells the launcher it was started from the Run value.
constexpr char kFromResumeTask[] = "9";

// The data folder when something exists there; errors count as missing.
std::optional<fs::path> ExistingDataFolder() {
  const fs::path folder = MultiInst::Instance().GetDataPath();
  std::error_code ec;
  if (!fs::exists(folder, ec) || ec) return std::nullopt;
  return folder;
}

// A JSON number or boolean read as an integer of type T, a fraction cut off;
// a number T cannot hold throws.
template <typename T>
T ReadCount(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return strict_json::Number<T>(value);
}

}  // namespace

void to_json(nlohmann::json& json, const ContinueInstallTaskInfo& task) {
  json = nlohmann::json{{"count", task.count},
                        {"installer_param", task.installer_param},
                        {"display_name", task.display_name},
                        {"timestamp", task.timestamp}};
}

void from_json(const nlohmann::json& json, ContinueInstallTaskInfo& task) {
  task.count = ReadCount<int32_t>(json.at("count"));
  task.installer_param = json.at("installer_param").get<std::string>();
  task.display_name = json.at("display_name").get<std::string>();
  task.timestamp = ReadCount<uint32_t>(json.at("timestamp"));
}

void report(int32_t action, int32_t result, const std::string& from_source, int32_t count, int32_t extra_code) {
  std::string pkgname;
  try {
    pkgname = ParseBoundedJsonOrThrow(from_source).at("app_id").get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    Log("auto continue install. report. parse json failed e:{}", e.what());
  }
  pellora_report::Reporter::Instance().Report("auto_continue_install",
                                              {{"action", std::to_string(action)},
                                               {"result", std::to_string(result)},
                                               {"proc_name", WideToUtf8(GetExeBaseName())},
                                               {"from_source", from_source},
                                               {"count", std::to_string(count)},
                                               {"pkgname", pkgname},
                                               {"extra_code", std::to_string(extra_code)}});
}

bool SaveContinueInstallTaskInfo(const ContinueInstallTaskInfo& task) {
  if (task.count >= kMaxContinueInstallCount) {
    Log("save continue install task limit! {} {}", task.count, kMaxContinueInstallCount);
    report(kContinueTaskSaved, 1, task.installer_param, task.count, 0);
    return false;
  }
  const auto data_folder = ExistingDataFolder();
  if (!data_folder) {
    Log("data dir not exist");
    report(kContinueTaskSaved, 2, task.installer_param, task.count, 0);
    return false;
  }
  const fs::path folder = *data_folder / kTaskFolder;
  std::error_code ec;
  const bool exists = fs::exists(folder, ec);
  if (!ec && !exists) fs::create_directory(folder, ec);
  if (ec) {
    report(kContinueTaskSaved, 0, task.installer_param, task.count, 0);
    return false;
  }
  // Text that is not UTF-8 cannot be written as JSON: nothing is saved and
  // an earlier task file stays as it was.
  std::string text;
  try {
    text = nlohmann::json(task).dump();
  } catch (const nlohmann::json::exception& e) {
    Log("task json dump fail, message: {}", e.what());
    return false;
  }
  const fs::path file = folder / kTaskFile;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    Log("file save fail {}", WideToUtf8(file.wstring()));
    return false;
  }
  out << text;
  out.flush();
  Log("save task info {}", WideToUtf8(file.wstring()));
  report(kContinueTaskSaved, 1, task.installer_param, task.count, 0);
  return static_cast<bool>(out);
}

std::optional<ContinueInstallTaskInfo> TryGetContinueInstallTaskInfo() {
  const auto data_folder = ExistingDataFolder();
  if (!data_folder) return std::nullopt;
  std::ifstream in(*data_folder / kTaskFolder / kTaskFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  ContinueInstallTaskInfo task;
  try {
    task = ParseBoundedJsonOrThrow(text.str()).get<ContinueInstallTaskInfo>();
  } catch (const nlohmann::json::exception& e) {
    Log("try get task info. parse json failed e:{}", e.what());
    return std::nullopt;
  }
  report(kContinueTaskRead, 1, task.installer_param, task.count, 0);
  return task;
}

void RemoveContinueInstallTask(const std::string& from_source, int32_t count, int32_t extra_code) {
  RemoveInstallerAutoStart();
  const auto data_folder = ExistingDataFolder();
  if (!data_folder) {
    Log("data dir not exist");
    return;
  }
  const fs::path file = *data_folder / kTaskFolder / kTaskFile;
  DWORD code = 0;
  if (!DeleteFileW(file.c_str())) {
    code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) code = 0;
  }
  Log("remove continue install task file. path {} code {}", WideToUtf8(file.wstring()), code);
  report(kContinueTaskRemoved, static_cast<int32_t>(code), from_source, count, extra_code);
}

bool SetInstallerAutoStart() {
  const std::wstring launcher =
      MultiInst::Instance().GetProductInstallDir(ProductType::kApplication, true) + L"\\" + product_files::kLauncher;
  const std::wstring options = BuildCommandLine({{launcher_option::kAutoContinueInstall, "1"},
                                                 {launcher_option::kFrom, kFromResumeTask},
                                                 {launcher_option::kLaunchProcName, product_files::kInstallerUtf8}});
  return RegWriteString(HKEY_CURRENT_USER, RegView::k64, kRunKey, kRunValue, L"\"" + launcher + L"\" " + options);
}

void RemoveInstallerAutoStart() { RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, kRunKey, {kRunValue}); }
