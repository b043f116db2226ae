#include "src/tool/feedback/diagnosis_scheduler.h"

#include "common/feedback/diagnosis_names.h"
#include "foundation/logger.h"
#include "foundation/places/temp_folders.h"
#include "src/tool/feedback/feedback_actions.h"

std::string DiagnosisScheduler::Start() {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_();
  // A clock set back since the last start does not hold the next one off.
  const bool recent = !last_remote_path_.empty() && now >= last_start_ && now - last_start_ < kMinTicksBetweenStarts;
  if (recent) return last_remote_path_;

  const int64_t start = clock_();
  const std::string tick = std::to_string(start);
  const std::wstring temp_folder = GetTempProductDir(0);
  if (temp_folder.empty()) {
    Log("no temporary folder for the diagnosis");
    return last_remote_path_;
  }
  const std::string remote_path = BuildDiagnosisRemotePath(tick);
  const std::wstring archive_path =
      temp_folder + diagnosis::kDiagnosisName + L"-" + std::to_wstring(start) + diagnosis::kArchiveExtension;
  if (!launch_(remote_path, archive_path)) return last_remote_path_;
  last_start_ = start;
  last_remote_path_ = remote_path;
  return remote_path;
}

void DiagnosisScheduler::SetLaunch(Launch launch) {
  std::lock_guard lock(mutex_);
  launch_ = std::move(launch);
}
