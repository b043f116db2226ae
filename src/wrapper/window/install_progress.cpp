// The installing card follows the install job's events and the store's
// app-install states.
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/logger.h"
#include "src/config/global_config.h"
#include "src/tool/installer_state.h"
#include "src/wrapper/window/install_flow.h"
#include "src/wrapper/window/install_texts.h"

namespace {

// Above this share of the store's download the user can no longer close.
constexpr double kStoreLockFraction = 0.9;
constexpr int32_t kEngineComponentApplet = 4;
constexpr int32_t kEngineComponentVirtualization = 2;

bool HasFlag(uint32_t flag) { return (GConfig->flags & flag) != 0; }

}  // namespace

void InstallFlow::OnInstallCtrl(const InstallEvent& event) {
  const int32_t type = event.component_type.value_or(kDefaultProgressComponent);
  switch (event.state) {
    case kEventDownloading: {
      const double value = event.percent.value_or(0.0) * progress_scale_;
      view_.SetProgressText(DownloadProgressText(value, ComponentDisplayName(type)));
      view_.SetProgressValue(ProgressBarValue(value));
      break;
    }
    case kEventInstallStart:
      view_.LockClose(true);
      break;
    case kEventInstalling:
      view_.SetProgressText(InstallingProgressText(action_verb_, ComponentDisplayName(type)));
      Log("set progress {} {} {}", 100, progress_scale_, progress_scale_ * 100);
      view_.SetProgressValue(ProgressBarValue(progress_scale_ * 100));
      break;
    case kEventInstalled:
      view_.LockClose(false);
      break;
    case kEventComplete:
      view_.LockClose(false);
      InstallComplete();
      break;
    case kEventEnvCheckPassed:
      if (HandleCheckEnvironmentResult(event.state)) break;
      store_task_active_ = true;
      actions_.launch_store_install_app(false);
      StartStoreExitWait();
      break;
    case kEventEnvCheckCancelled:
      if (HandleCheckEnvironmentResult(event.state)) break;
      if (actions_.is_product_installed()) {
        view_.ShowBox({.card = "check_env_cancel_card",
                       .title = L"已为你取消安装",
                       .content = L"期待您再次回来",
                       .confirm_text = L"完成",
                       .cancel_text = {}});
      } else if (HasFlag(kFlagUninstallOnAbandon)) {
        actions_.uninstall();
      }
      view_.Exit();
      break;
    case kEventEnvCheckTimeout:
    case kEventEnvCheckFailed:
      OnCheckEnvironmentFailed(event);
      break;
    case kEventError:
    case kEventCancelled:
      OnJobFailed();
      break;
    default:
      break;
  }
}

void InstallFlow::OnJobFailed() {
  view_.LockClose(false);
  // A job that ends because the user quit or the store stopped it has not
  // failed in the user's eyes: the window goes without the failure text or
  // box; a first install is still handed to the uninstaller with flag 8.
  const bool stopped = view_.Exiting();
  if (!stopped) {
    view_.SetProgressText(InstallFailureText(GConfig->install_ui, GConfig->exit_code.Get()));
    view_.SetProgressTextColor(kFailureTextColor);
  }
  actions_.report_error();
  if (!HasFlag(kFlagUninstallOnAbandon)) return;
  if (stopped) {
    actions_.uninstall();
    view_.Exit();
    return;
  }
  view_.ShowBox({.card = "install_failed_card",
                 .title = fmt::format(L"{}安装失败", display_name_),
                 .content = L"请重新安装",
                 .confirm_text = L"取消安装",
                 .cancel_text = {}});
  actions_.uninstall();
  view_.Exit();
}

std::wstring InstallFlow::AppProgressName(const InstallerAppInstallState& state) const {
  if (!state.is_installing_engine) return {};
  const int32_t app_type = state.app_type.value_or(GConfig->install_config.app_type.value_or(0));
  return ComponentDisplayName(app_type == 2 || app_type == 3 ? kEngineComponentApplet
                                                             : kEngineComponentVirtualization);
}

void InstallFlow::OnAppInstallCtrl(const InstallerAppInstallState& state) {
  if (state.app_id != GConfig->install_config.app_id.value_or(std::string())) return;
  const std::wstring name = AppProgressName(state);
  const std::string& s = state.state;

  if (s == "app_downloading") {
    store_task_active_ = true;
    // A progress that is no number leaves the card as it is.
    const auto progress = ParseStoreProgress(state.progress);
    if (!progress) {
      Log("app progress is no number: {}", state.progress);
      return;
    }
    view_.LockClose(*progress > kStoreLockFraction);
    const double value = (1 - progress_scale_) * *progress * 100 + progress_scale_ * 100;
    view_.SetProgressText(DownloadProgressText(value, name));
    view_.SetProgressValue(ProgressBarValue(value));
  } else if (s == "app_download_complete") {
    view_.LockClose(true);
    if (GConfig->install_config.app_type.value_or(0) == 1) {
      view_.SetProgressText(L"正在启动虚拟化组件，请稍候...");
    } else {
      view_.SetProgressText(DownloadProgressText(100, name));
    }
    store_task_active_ = true;
    if (GConfig->install_ui == 1 && state.engine_name.value_or(std::string()) == kVirtualizationEngineName) {
      view_.SetProgressValue(100);
      actions_.send_installer_state(kInstallerStateEnd, GConfig->sdk_product, std::nullopt);
      actions_.set_registry_mark(kSdkMarkName);
      actions_.create_links();
    }
  } else if (s == "app_install_start" || s == "app_installing") {
    view_.LockClose(true);
    store_task_active_ = true;
    Log("app install state: {}, set progress max", s);
    view_.SetProgressText(InstallingProgressText(action_verb_, name));
    view_.SetProgressValue(100);
  } else if (s == "app_install_complete") {
    view_.LockClose(false);
    store_task_active_ = false;
    Log("app install complete");
    Finish();
  } else if (s == "app_download_error" || s == "app_install_error") {
    OnAppFailed(state);
  } else if (s == "app_download_pause" || s == "app_download_removed" || s == "pellora_store_exit") {
    if (!store_task_active_) {
      Log("not start install yet. ignore app ctrl msg state {}", s);
      return;
    }
    view_.LockClose(false);
    store_task_active_ = false;
    Log("error happended. close. {}", s);
    view_.RequestClose();
  }
}

void InstallFlow::OnAppFailed(const InstallerAppInstallState& state) {
  view_.LockClose(false);
  Log("app install error. state: {}", state.state);
  store_task_active_ = false;
  if (!HasFlag(kFlagUninstallOnAbandon)) {
    view_.SwitchCard(kCompleteCard, false);
    return;
  }
  view_.ShowBox({.card = "install_app_failed_card",
                 .title = fmt::format(L"{}安装失败", display_name_),
                 .content = fmt::format(L"请重新安装，错误码{}", state.error_code.value_or(0)),
                 .confirm_text = L"取消安装",
                 .cancel_text = {}});
  actions_.uninstall();
  view_.Exit();
}
