#include "src/tool/feedback/feedback_actions.h"

#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/feedback/diagnosis_collector.h"
#include "common/feedback/diagnosis_names.h"
#include "common/feedback/diagnosis_upload.h"
#include "common/feedback/system_time_ticks.h"
#include "foundation/clipboard_guard.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "report/trovel_client.h"
#include "src/config/global_config.h"
#include "src/tool/feedback/support_url.h"
#include "src/tool/web_link.h"
#include "src/tool/install_resources.h"
#include "src/tool/update_service.h"

namespace {

constexpr char kForumProductTag[] = "pellora-install";

bool LaunchDiagnosisThread(const std::string& remote_path, const std::wstring& archive_path) {
  try {
    std::thread(DiagnosisTask, DiagnosisTaskArgument{remote_path, archive_path}).detach();
    return true;
  } catch (const std::system_error& error) {
    Log("start diagnosis thread fail, {}", error.what());
    return false;
  }
}

void CopyNote(HWND owner, const std::string& remote_path) {
  CopyTextToClipboard(owner, remote_path, BuildErrorCodeString());
}

}  // namespace

DiagnosisScheduler& ProcessDiagnosisScheduler() {
  static DiagnosisScheduler* const scheduler = new DiagnosisScheduler(SystemTimeTicks, LaunchDiagnosisThread);
  return *scheduler;
}

std::string StartDiagnosis() { return ProcessDiagnosisScheduler().Start(); }

void DiagnosisTask(DiagnosisTaskArgument argument) {
  const std::wstring installer_folder = InstallResourcesFolder();
  const std::wstring own_folder =
      installer_folder.empty() ? std::wstring() : installer_folder + L"\\" + diagnosis::kDiagnosisName;
  // Held in its administrators-only folder until it has been sent.
  const DiagnosisArchive archive = CollectDiagnosis(argument.archive_path, {}, {installer_folder, own_folder});
  if (archive) Upload(argument.remote_path, archive.path(), ServiceUrl(update_service::kLogCollectionHosts, ""));
}

std::string BuildErrorCodeString() {
  GlobalConfig& config = *GConfig;
  std::lock_guard lock(config.failure_mutex);
  return fmt::format("code-{}-d0-{}-d1-{}-d2-{}-d3-{}", static_cast<int32_t>(config.exit_code.Get()),
                     config.detail_codes[0], config.detail_codes[1], config.detail_codes[2], config.detail_codes[3]);
}

std::string FormatLocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_s(&local, &now) != 0) return {};
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y/%m/%d", &local);
  return text;
}

std::string BuildDiagnosisRemotePath(const std::string& tick_text) {
  return fmt::format("pellora/diagnosis/{}/{}/{}.7z", FormatLocalDate(), TrovelClient::TrovelDeviceId(), tick_text);
}

std::string BuildClipboardNote(const std::string& remote_path, const std::string& error_code_text) {
  return fmt::format("Diagnosis Path: {}\nChannel Id: {}\n{}", remote_path,
                     static_cast<uint32_t>(MultiInst::Instance().GetChannelId()), error_code_text);
}

bool CopyTextToClipboard(HWND owner, const std::string& remote_path, const std::string& error_code_text) {
  using base::clipboard::ClipboardException;
  const std::string note = BuildClipboardNote(remote_path, error_code_text);
  base::clipboard::ClipboardGuard guard;
  try {
    guard.opened = OpenClipboard(owner);
    if (!guard.opened) throw ClipboardException("OpenClipboard fail", GetLastError());
    EmptyClipboard();
    guard.memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, note.size() + 1);
    if (!guard.memory) throw ClipboardException("GlobalAlloc fail", GetLastError());
    void* text = GlobalLock(guard.memory);
    if (!text) throw ClipboardException("GlobalLock fail", GetLastError());
    std::memcpy(text, note.c_str(), note.size() + 1);
    SetLastError(ERROR_SUCCESS);
    if (!GlobalUnlock(guard.memory) && GetLastError() != ERROR_SUCCESS) {
      throw ClipboardException("GlobalUnlock fail", GetLastError());
    }
    if (!SetClipboardData(CF_TEXT, guard.memory)) throw ClipboardException("SetClipboardData fail", GetLastError());
    // The clipboard owns the text from here on.
    guard.memory = nullptr;
    return true;
  } catch (const ClipboardException&) {
    return false;
  }
}

void OpenXVGroupFeedback(HWND owner, const std::string& group_link, bool copy_diagnosis) {
  OpenWebLink(group_link);
  if (copy_diagnosis) CopyNote(owner, StartDiagnosis());
}

void OpenForumFeedback(HWND owner, bool copy_diagnosis) {
  std::string path_or_code;
  if (copy_diagnosis) {
    path_or_code = StartDiagnosis();
    CopyNote(owner, path_or_code);
  } else {
    path_or_code = BuildErrorCodeString();
  }
  const std::string version = GConfig->install_config.version.value_or("");
  OpenWebLink(BuildSupportUrl(TrovelClient::TrovelDeviceId(), kForumProductTag, path_or_code, "", version));
}
