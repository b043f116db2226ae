#include "src/tool/auto_continue_install.h"

#include <windows.h>


#include "common/report/reporter.h"
#include "foundation/places/admin_only_folder.h"
#include "foundation/bounded_json.h"
#include "foundation/command_line.h"
#include "foundation/places/drive_root_folder.h"
#include "foundation/executable_path.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/product_files.h"
#include "foundation/registry.h"
#include "foundation/scoped_handle.h"
#include "foundation/strict_json.h"
#include "foundation/text_encoding.h"
#include "foundation/places/usual_path_form.h"
#include "foundation/places/whole_file_io.h"
#include "src/config/data_folder.h"
#include "src/config/option_names.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"PelloraInstaller";
constexpr wchar_t kTaskFolder[] = L"continue_install_task";
constexpr wchar_t kTaskFile[] = L"task.json";
// Tells the launcher it was started from the Run value.
constexpr char kFromResumeTask[] = "9";
// A task holds one install configuration: far less than this.
constexpr size_t kTaskFileLimit = 1 << 20;

// Where the task is: the data folder held from its drive's root, and in it
// the folder "continue_install_task", administrators-only. Anyone may change
// the data folder at a drive's root: a folder of that name that is a link or
// one others could change is removed as itself and made anew, never followed,
// so the task read, written and removed is always the installer's own.
struct TaskFolder {
  enum Outcome { kTaken, kNoDataFolder, kNotTaken };

  Outcome outcome = kNotTaken;
  DWORD error = ERROR_SUCCESS;
  HeldFolder data;
  HeldFolder folder;

  FolderView view() const { return ViewOf(folder); }
};

TaskFolder TakeTaskFolder() {
  TaskFolder task;
  const std::wstring data = MultiInst::Instance().RecordedDataPath();
  task.error = HoldDataFolder(data, FolderCreation::kExistingOnly, task.data);
  // A data folder on a drive that is not there counts as missing too.
  const bool missing = task.error == ERROR_FILE_NOT_FOUND || task.error == ERROR_PATH_NOT_FOUND ||
                       (task.error == kErrorNotLocalFixedDrive && GetFileAttributesW(data.c_str()) == INVALID_FILE_ATTRIBUTES);
  if (missing) {
    task.outcome = TaskFolder::kNoDataFolder;
    return task;
  }
  if (task.error == ERROR_SUCCESS) {
    task.error = TakeAdminOnlyFolder(UsualPathForm(task.data.path()), kTaskFolder, task.folder);
  }
  if (task.error != ERROR_SUCCESS) {
    Log("task folder not taken, data folder: {}, native code: {}", WideToUtf8(data), task.error);
    return task;
  }
  task.outcome = TaskFolder::kTaken;
  return task;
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
  const TaskFolder folder = TakeTaskFolder();
  if (folder.outcome == TaskFolder::kNoDataFolder) {
    Log("data dir not exist");
    report(kContinueTaskSaved, 2, task.installer_param, task.count, 0);
    return false;
  }
  if (folder.outcome != TaskFolder::kTaken) {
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
  const std::wstring path = UsualPathForm(folder.folder.path()) + L"\\" + kTaskFile;
  // In place of whatever had the name, removed as itself: never written
  // through a link.
  if (const DWORD error = WriteFolderFile(folder.view(), kTaskFile, text)) {
    Log("file save fail {}, native code: {}", WideToUtf8(path), error);
    return false;
  }
  Log("save task info {}", WideToUtf8(path));
  report(kContinueTaskSaved, 1, task.installer_param, task.count, 0);
  return true;
}

std::optional<ContinueInstallTaskInfo> TryGetContinueInstallTaskInfo() {
  const TaskFolder folder = TakeTaskFolder();
  if (folder.outcome != TaskFolder::kTaken) return std::nullopt;
  ScopedFileHandle file;
  const EntryRequest read{.kind = EntryKind::kFile, .opening = EntryOpening::kOpenExisting, .access = GENERIC_READ,
                          .share = FILE_SHARE_READ};
  if (OpenFolderEntry(folder.view(), kTaskFile, read, file) != ERROR_SUCCESS) return std::nullopt;
  const std::optional<std::string> text = ReadWholeFile(file.get(), kTaskFileLimit);
  if (!text) {
    Log("try get task info. file not read");
    return std::nullopt;
  }
  ContinueInstallTaskInfo task;
  try {
    task = ParseBoundedJsonOrThrow(*text).get<ContinueInstallTaskInfo>();
  } catch (const nlohmann::json::exception& e) {
    Log("try get task info. parse json failed e:{}", e.what());
    return std::nullopt;
  }
  report(kContinueTaskRead, 1, task.installer_param, task.count, 0);
  return task;
}

void RemoveContinueInstallTask(const std::string& from_source, int32_t count, int32_t extra_code) {
  RemoveInstallerAutoStart();
  const TaskFolder folder = TakeTaskFolder();
  if (folder.outcome == TaskFolder::kNoDataFolder) {
    Log("data dir not exist");
    return;
  }
  // A folder that could not be taken holds no task of the installer's: the
  // failure is the code reported, and nothing was deleted.
  std::wstring path = kTaskFile;
  DWORD code = folder.error;
  if (folder.outcome == TaskFolder::kTaken) {
    path = UsualPathForm(folder.folder.path()) + L"\\" + kTaskFile;
    code = RemoveFolderEntry(folder.view(), kTaskFile);
  }
  Log("remove continue install task file. path {} code {}", WideToUtf8(path), code);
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
