#include "src/impl/install_impl.h"

#include <windows.h>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/elapsed.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "resources/resource_ids.h"
#include "src/config/installed_state.h"
#include "src/events/install_events.h"
#include "src/impl/app_status_sender.h"
#include "src/toast/toast.h"
#include "src/toast/toast_registration.h"

namespace {

constexpr wchar_t kProductDisplayName[] = L"MorvaleKro";

bool IsTerminal(int32_t state) { return state == kEventComplete || state == kEventError || state == kEventCancelled; }

SystemDuration SinceInstallStart() {
  return std::chrono::time_point_cast<SystemDuration>(std::chrono::system_clock::now()) - GConfig->install_start_time;
}

}  // namespace

InstallImpl::InstallImpl(std::weak_ptr<IInstallNotify> front_end)
    : front_end_(std::move(front_end)), installed_but_not_fully_(IsInstalledButNotFully) {}

void InstallImpl::ReportWithCommonParams(const char* event) {
  pellora_report::ReportParams params;
  FillCommonReportParams(params);
  pellora_report::Reporter::Instance().Report(event, params);
}

bool InstallImpl::WaitForFinished(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(lifecycle_mutex_);
  return lifecycle_cv_.wait_until(lock, deadline, [this] { return IsTerminal(lifecycle_state_); });
}

int32_t InstallImpl::lifecycle_state() const {
  std::lock_guard lock(lifecycle_mutex_);
  return lifecycle_state_;
}

bool InstallImpl::MoveLifecycleTo(int32_t state) {
  {
    std::lock_guard lock(lifecycle_mutex_);
    if (IsTerminal(lifecycle_state_) || state < lifecycle_state_) return false;
    lifecycle_state_ = state;
  }
  if (IsTerminal(state)) lifecycle_cv_.notify_all();
  return true;
}

void InstallImpl::Deliver(const InstallEvent& event) {
  if (auto front_end = front_end_.lock()) front_end->OnInstallEvent(event);
}

void InstallImpl::SendStatus(const std::string& status, float percent, const std::string& completed,
                             const std::string& total) {
  MakeAppStatus(status, GConfig->install_action == 1, GConfig->sdk_product,
                GConfig->install_config.app_id.value_or(std::string()), GConfig->rid, percent, completed, total);
}

int32_t InstallImpl::control_state() const {
  std::lock_guard lock(control_mutex_);
  return control_state_;
}

void InstallImpl::SetControlState(int32_t state) {
  {
    std::lock_guard lock(control_mutex_);
    control_state_ = state;
  }
  control_cv_.notify_all();
}

void InstallImpl::NotifyStart() {
  Log("NotifyStart");
  MoveLifecycleTo(kEventStart);
  GConfig->install_start_time = std::chrono::time_point_cast<SystemDuration>(std::chrono::system_clock::now());
  if (GConfig->show_install_tips) {
    // The install folder is final now (the window's choice made): the
    // toast's picture goes there, beside the product.
    PlaceToastIcon(GetModuleHandleW(nullptr), IDI_PRODUCT_ICON, GConfig->install_dir);
    ShowToast(fmt::format(L"{}开始下载", kProductDisplayName),
              fmt::format(L"{}将为您在电脑上启动手机软件，请稍候", kProductDisplayName));
  }
  Deliver({.state = kEventStart});
}

void InstallImpl::NotifyInstallStart() {
  Log("NotifyInstallStart");
  install_start_ = std::chrono::steady_clock::now();
  MoveLifecycleTo(kEventInstallStart);
  SendStatus("BeginInstall");
  ReportWithCommonParams("installer_install_start");
  Deliver({.state = kEventInstallStart});
}

void InstallImpl::NotifyInstalling(size_t index, size_t count, ComponentType type) {
  Log("NotifyInstalling");
  MoveLifecycleTo(kEventInstalling);
  SendStatus("Installing", 0, std::to_string(index), std::to_string(count));
  if (type == kComponentEngine) ReportWithCommonParams("engine_install");
  InstallEvent event{.state = kEventInstalling, .component_type = type, .count = static_cast<int64_t>(count)};
  if (count != 0) event.percent = static_cast<double>(index + 1) / static_cast<double>(count) * 100.0;
  Deliver(event);
}

void InstallImpl::NotifyInstallEnd() {
  Log("NotifyInstallEnd");
  MoveLifecycleTo(kEventInstalled);
  SendStatus("Installed");
  ReportInstallComplete(MillisecondsSince(install_start_));
  Deliver({.state = kEventInstalled});
}

void InstallImpl::NotifyComplete() {
  Log("NotifyComplete");
  GConfig->install_duration = SinceInstallStart();
  MoveLifecycleTo(kEventComplete);
  Deliver({.state = kEventComplete});
}

void InstallImpl::NotifyError() {
  Log("NotifyError");
  const int32_t state = lifecycle_state();
  SendStatus(state < kEventInstallStart ? "error" : "InstallError");
  ReportStageError(state);
  MoveLifecycleTo(kEventError);
  Deliver({.state = kEventError});
}

void InstallImpl::NotifyCancel() {
  Log("NotifyCancel");
  SendStatus("removed");
  ReportStageCancel(lifecycle_state());
  MoveLifecycleTo(kEventCancelled);
  Deliver({.state = kEventCancelled});
}

void InstallImpl::RecordFailure(const JobFailure& failure) {
  GlobalConfig& result = *GConfig;
  failure_code_ = failure.code;
  result.exit_code.Set(failure.code);
  std::lock_guard lock(result.failure_mutex);
  for (size_t i = 0; i < failure.details.size(); ++i) {
    if (failure.details[i]) result.detail_codes[i] = *failure.details[i];
  }
  if (failure.message) result.error_message = *failure.message;
  if (failure.message_1) result.error_message_1 = *failure.message_1;
}

int32_t InstallImpl::BadExit(std::string_view reason, int32_t code_when_unset) {
  Log("{}", reason);
  GConfig->exit_code.SetIfSuccess(code_when_unset);
  if (!installed_but_not_fully_()) {
    // A failed fresh install leaves nothing behind, so the next run starts
    // from nothing; a half-installed store being repaired keeps its values.
    const std::wstring key = MultiInst::Instance().GetRegKey(ProductType::kMainProduct);
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, key);
    RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key);
  }
  GConfig->install_duration = SinceInstallStart();
  // After the exit froze the code (at 103) a stop that took effect is still a
  // cancel: this job's own code says so.
  const int32_t code = GConfig->exit_code.frozen() ? failure_code_.load() : GConfig->exit_code.Get();
  if (code == kInstCancelled) {
    NotifyCancel();
  } else {
    NotifyError();
  }
  return GConfig->exit_code.Get();
}
