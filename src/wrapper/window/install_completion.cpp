// The end of the install: the store takes over, for an app task after the
// store's environment check when it asks for one.
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "foundation/logger.h"
#include "foundation/text_encoding.h"
#include "foundation/version_compare.h"
#include "src/config/global_config.h"
#include "src/tool/installer_state.h"
#include "src/tool/store_hand_off.h"
#include "src/wrapper/window/install_flow.h"

namespace {

bool HasFlag(uint32_t flag) { return (GConfig->flags & flag) != 0; }

constexpr std::chrono::seconds kStoreExitFirstPause{5};
constexpr std::chrono::seconds kStoreExitCheckPeriod{5};

}  // namespace

bool InstallFlow::IsInstalledVersionAtLeastEnvCheck() const {
  if (!actions_.is_product_installed()) return true;
  return CompareVersion(actions_.main_version(), kEnvCheckStoreVersion) >= 0;
}

void InstallFlow::Finish() {
  if (GConfig->install_config.pullup_type.value_or(1) != 0) actions_.launch_store_after_install();
  view_.Exit();
}

std::string InstallFlow::BuildDeviceCheckUri() {
  const std::string options = nlohmann::json(GetInstallerOptions()).dump();
  return fmt::format("pellora://client/openDeviceCheck?isSdk={}&source={}&pkgname={}&silent={}&report_info={}", false,
                     "installer", UrlEncode(GConfig->install_config.app_id.value_or(std::string())), 1,
                     UrlEncode(options));
}

void InstallFlow::InstallComplete() {
  GlobalConfig& config = *GConfig;
  if (config.install_ui == 1) {
    actions_.send_installer_state(kInstallerStateEnd, config.sdk_product, std::nullopt);
    actions_.set_registry_mark(kSdkMarkName);
  }
  actions_.create_links();
  if (!IsAppTask() || !HasFlag(kFlagShowProgress)) {
    Finish();
    return;
  }

  const bool version_ok = IsInstalledVersionAtLeastEnvCheck();
  const bool check_requested = HasFlag(kFlagRequestEnvTest);
  if (!version_ok || !check_requested) {
    Log("not do env check. {} {}", version_ok, check_requested);
    store_task_active_ = true;
    actions_.launch_store_install_app(check_requested);
    StartStoreExitWait();
    return;
  }

  Log("check env require");
  if (config.resumed_task_count < kMaxContinueInstallCount) {
    Log("is ok to auto continue install");
    const bool installed = actions_.is_product_installed();
    if ((installed && actions_.store_auto_start_switch() != 1) ||
        (!installed && config.install_config.auto_start_market.value_or(1) == 0)) {
      Log("set pellora installer auto start");
      actions_.set_installer_auto_start();
    }
    actions_.save_continue_task(ContinueInstallTaskInfo{.count = config.resumed_task_count + 1,
                                                        .installer_param = nlohmann::json(config.install_config).dump(),
                                                        .display_name = {},
                                                        .timestamp = 0});
  }
  if (watcher_running_) actions_.stop_env_watcher();
  actions_.start_env_watcher(actions_.store_running(), front_end_);
  watcher_running_ = true;
  actions_.launch_store_uri(BuildDeviceCheckUri(), true);
}

bool InstallFlow::HandleCheckEnvironmentResult(int32_t state) {
  const bool requested = HasFlag(kFlagRequestEnvTest);
  Log("[check env] result {} is_already_handled {} is_required_check_env {}", state, env_result_handled_, requested);
  if (!requested || env_result_handled_) {
    Log("discard check environment result");
    return true;
  }
  actions_.remove_continue_task(GConfig->install_json_copy, GConfig->resumed_task_count, 0);
  env_result_handled_ = true;
  if (watcher_running_) {
    actions_.stop_env_watcher();
    watcher_running_ = false;
    Log("check environ thread stoped");
  }
  return false;
}

void InstallFlow::OnCheckEnvironmentFailed(const InstallEvent& event) {
  if (HandleCheckEnvironmentResult(event.state)) return;
  const std::wstring title = event.message ? Utf8ToWide(*event.message) : L"环境检测不支持";
  view_.ShowBox({.card = "check_env_failed_card",
                 .title = title,
                 .content = L"当前设备无法运行软件，期待您再次回来",
                 .confirm_text = L"取消安装",
                 .cancel_text = {}});
  if (!actions_.is_product_installed() && HasFlag(kFlagUninstallOnAbandon)) {
    Log("this time is new install. check env user canceled. do uninstall");
    actions_.uninstall();
  }
  view_.Exit();
}

void InstallFlow::StartStoreExitWait() {
  // The wait runs on its own thread; it keeps only a weak reference to the
  // flow and the window's task poster, and the switch to the completion
  // card runs on the window thread.
  auto poster = view_.GetTaskPoster();
  std::weak_ptr<InstallFlow> weak = weak_from_this();
  auto store_running = actions_.store_running;
  auto sleep = actions_.sleep;
  std::stop_token stop = stop_waits_.get_token();
  try {
    std::thread([=] {
      sleep(kStoreExitFirstPause, stop);
      while (!stop.stop_requested()) {
        sleep(kStoreExitCheckPeriod, stop);
        if (stop.stop_requested() || !store_running()) break;
      }
      if (stop.stop_requested()) return;
      Log("store exited, the installer ends");
      poster([weak] {
        if (auto flow = weak.lock()) flow->view_.SwitchCard(kCompleteCard, false);
      });
    }).detach();
  } catch (const std::system_error& e) {
    Log("store exit wait: no thread: {}", e.what());
  }
}
