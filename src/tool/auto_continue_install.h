// The saved install task that lets an interrupted app install resume at the
// next logon: "task.json" in the data folder's "continue_install_task", and
// the Run value that starts the product's launcher with auto-continue-install.
// Each step is reported as "auto_continue_install".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct ContinueInstallTaskInfo {
  int32_t count = 0;            // the number of the resume this task is for
  std::string installer_param;  // the install configuration as JSON text
  std::string display_name;
  uint32_t timestamp = 0;
};

void to_json(nlohmann::json& json, const ContinueInstallTaskInfo& task);
// Needs all four members; throws the JSON library's errors.
void from_json(const nlohmann::json& json, ContinueInstallTaskInfo& task);

// Actions of the "auto_continue_install" event.
enum ContinueInstallAction : int32_t {
  kContinueTaskRemoved = 1,
  kContinueTaskSaved = 2,
  kContinueTaskRead = 3,
  kContinueTaskMissing = 5,
};

// Resumes follow one another at most this many times.
inline constexpr int32_t kMaxContinueInstallCount = 3;

bool SaveContinueInstallTaskInfo(const ContinueInstallTaskInfo& task);
std::optional<ContinueInstallTaskInfo> TryGetContinueInstallTaskInfo();
// Deletes the Run value and the task file and reports it.
void RemoveContinueInstallTask(const std::string& from_source, int32_t count, int32_t extra_code);
// Writes the Run value that starts the launcher at the next logon.
bool SetInstallerAutoStart();
// Deletes only the Run value.
void RemoveInstallerAutoStart();

// Reports "auto_continue_install"; never fails towards the caller.
void report(int32_t action, int32_t result, const std::string& from_source, int32_t count, int32_t extra_code);
