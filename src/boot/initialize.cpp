#include "src/boot/initialize.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "common/report/report_setup.h"
#include "common/report/reporter.h"
#include "foundation/board_maker.h"
#include "foundation/com_apartment.h"
#include "foundation/cpu_info.h"
#include "foundation/elapsed.h"
#include "foundation/executable_path.h"
#include "foundation/http/cgi_monitor.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/named_mutex.h"
#include "foundation/privileges.h"
#include "foundation/product_files.h"
#include "foundation/registry.h"
#include "foundation/places/temp_folders.h"
#include "foundation/text_encoding.h"
#include "foundation/thread_start.h"
#include "ipc/ipc_client.h"
#include "kits/ui/ui_resources.h"
#include "report/trovel_client.h"
#include "resources/resource_ids.h"
#include "src/boot/config_sources.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "src/events/card_ids.h"
#include "src/events/install_events.h"
#include "src/shell/firewall_rule.h"
#include "src/tool/auto_continue_install.h"
#include "src/tool/exception_handler.h"
#include "src/tool/install_resources.h"
#include "src/tool/self_update.h"
#include "src/tool/single_instance.h"
#include "src/tool/update_service.h"
#include "src/toast/toast_registration.h"
#include "src/wrapper/tiny_message_box.h"

namespace {

constexpr char kLogName[] = "pellora_install";
constexpr wchar_t kProductFolder[] = L"Pellora";

// Steady-clock nanoseconds as the process starts (set before the entry
// point runs): a run's duration counts from there, also for a run that ends
// during its start-up.
const int64_t start_time_ns = SteadyNowNs();
// The main thread's apartment, from the start-up to the shutdown, which
// leaves only what the start-up entered.
std::optional<ComApartment> main_apartment;

std::map<std::wstring, std::wstring> InstallerFirewallRuleMap() { return {{kInstallerFirewallRuleName, GetExePath()}}; }

// Tells the user another installer is running and brings its window up.
void ShowAnotherInstallerRunning() {
  const bool wareden = GConfig->sdk_product == "Wareden";
  const std::wstring title = wareden ? L"提示" : L"下载提示";
  const std::wstring content = wareden ? L"检测到Kro引擎已在运行中，请稍候" : L"检测到有另一安装进程运行中。";
  ShowTinyMessageBox(nullptr, cards::kExistingInstall, cards::kNone, title, content, XVGroupCfg{}, L"确认", L"");
  const wchar_t* window_class = wareden ? L"pellora_install_sdk" : L"pellora_install";
  if (HWND other = FindWindowW(window_class, nullptr)) {
    ShowWindow(other, SW_SHOWNORMAL);
    SetForegroundWindow(other);
  }
}

// Gives the window toolkit the program and the skin package it carries, once
// and before any window exists. Without the package (a missing or empty
// resource) no skinned window can be made; nothing is said here.
void LoadWindowSkin(HINSTANCE instance) {
  auto& resources = DuiLib::UiResources::Instance();
  resources.SetInstance(instance);
  resources.LoadSkinPackageFromResource(instance, IDR_SKIN_PACKAGE, L"ZIPRES");
}

}  // namespace

bool HandOverToUpdatedInstaller(const std::function<bool()>& launch) {
  const std::optional<ContinueInstallTaskInfo>& task = ResumedTask();
  const bool task_saved = task && SaveContinueInstallTaskInfo(*task);
  if (launch()) return true;
  if (task_saved) RemoveContinueInstallTask(task->installer_param, task->count, 0);
  return false;
}

bool Initialize(HINSTANCE instance) {
  static std::once_flag logger_started;
  std::call_once(logger_started, [] { Logger::Instance().Start(kLogName, std::ios_base::app); });
  Log("[cmd]: {}", GetCommandLineA());
  MultiInst::Instance().Init(kProductFolder);
  ShortenHttpWaitsForTestHosts();

  if (!GConfig->Init()) {
    Log("GConfig init failed");
    return false;
  }
  // Windows must know the toasts' sender before the run shows one, and the
  // process takes the id before it has a window.
  if (GConfig->show_install_tips) PrepareToastIdentity();
  for (const auto& [name, path] : InstallerFirewallRuleMap()) AddOrUpdateFirewallRule(name, path);
  param::InitReport();
  // Every HTTP request from here on is reported through the reporter.
  SetRequestObserver([](std::string_view event, const RequestParams& params) {
    pellora_report::Reporter::Instance().Report(event, params);
  });
  ReportInstallerStage(0, true, 0, 0);

  if (!GConfig->disable_self_update && IsNeedSelfUpdate()) {
    ReportInstallerUpdate(0, true);
    const bool handed_over = Update() && HandOverToUpdatedInstaller(LaunchUpdatedInstaller);
    ReportInstallerUpdate(1, handed_over);
    if (handed_over) {
      Log("self update, exit...");
      return false;
    }
  }

  AddVectoredExceptionHandler(0, ExceptionHandler);
  LoadWindowSkin(instance);
  main_apartment.emplace(ComApartment::kSingleThreaded);
  if (FAILED(main_apartment->result())) Log("fatal: CoInitializeEx fail");
  ipc::IpcClient::Instance().Init(GConfig->install_action == 1 ? ipc::ClientType::kInstallerDownloader
                                                                : ipc::ClientType::kInstaller);

  if (!IsProductInstalled() &&
      IsInstallerRunning(GConfig->install_config.channel_id.value_or(0), GConfig->install_action,
                         IsProcessElevated())) {
    GConfig->exit_code.Set(kInstAnotherInstallerRunning);
    if (GConfig->install_config.install_mode != 2) ShowAnotherInstallerRunning();
    ReportError();
    return false;
  }
  ClearInstallResources();
  return true;
}

void Uninitialize() {
  const int64_t run_ms = (SteadyNowNs() - start_time_ns) / 1'000'000;
  ReportInstallerStage(0, false, 0, run_ms);
  static std::once_flag ipc_stopped;
  std::call_once(ipc_stopped, [] { ipc::IpcClient::Instance().Uninit(); });
  main_apartment.reset();
  for (const auto& [name, path] : InstallerFirewallRuleMap()) RemoveFirewallRule(name);
  // A start-up that stopped before reporting was set up: what it reported
  // still goes out, and nothing is made in the user's places for it.
  param::InitReportForEarlyEnd();
  // The worker hands the library what it holds before the transport stops.
  pellora_report::Reporter::Instance().StopWorker();
  TrovelClient::UninitSDK();
  Logger::Instance().Stop();
}

void SaveSvid(const std::string& device_id) {
  const std::wstring key = MultiInst::Instance().GetEnvKey();
  const std::wstring value = Utf8ToWide(device_id);
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key, L"svid", value);
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, key, L"svid", value);
}

void ReportEnvStatus(const std::string& source) {
  static std::once_flag board_maker_asked;
  std::call_once(board_maker_asked, [] { GetBaseBoardManufacturer(); });
  pellora_report::Reporter::Instance().Report(
      "env_status",
      {{"source", source},
       {"hyperv_state", std::to_string(IsHyperVEnabled())},
       {"vt_state", IsProcessorFeaturePresent(PF_VIRT_FIRMWARE_ENABLED) ? "1" : "0"},
       {"vt_support", std::to_string(IsCpuVirtualizationSupported())},
       {"ept_state", IsProcessorFeaturePresent(PF_SECOND_LEVEL_ADDRESS_TRANSLATION) ? "1" : "0"},
       {"base_board_vendor", BaseBoardManufacturer()},
       {"exit_code", GetMsSdkDownRet()}});
}

bool StartEnvStatusReport() {
  return TryStartDetachedThread("environment report", [] { ReportEnvStatus(product_files::kInstallerUtf8); });
}
