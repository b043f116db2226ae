#include "src/wrapper/window/install_window_actions.h"

#include "foundation/drive_probes.h"
#include "foundation/file_system.h"
#include "foundation/multi_inst.h"
#include "foundation/process_lookup.h"
#include "foundation/product_files.h"
#include "foundation/registry_mark.h"
#include "foundation/stoppable_sleep.h"
#include "src/config/installed_state.h"
#include "src/events/install_events.h"
#include "src/shell/store_switches.h"
#include "src/tool/installer_state.h"
#include "src/tool/store_hand_off.h"
#include "src/tool/uninstaller.h"
#include "src/wrapper/after_install.h"

InstallWindowActions SystemInstallWindowActions() {
  InstallWindowActions a;
  a.is_product_installed = [] { return IsProductInstalled(); };
  a.client_type = [] { return MultiInst::Instance().GetClientType(); };
  a.main_version = [] { return MultiInst::Instance().GetMainVersion(); };
  a.store_auto_start_switch = [] { return static_cast<uint32_t>(GetAppStoreAutoStartSwitch()); };
  a.store_running = [] { return FindProcessIdByName(product_files::kStore) != 0; };
  a.send_installer_state = [](const std::string& state, const std::string& product, std::optional<int32_t> hwnd) {
    SendInstallerState(state, product, hwnd);
  };
  a.launch_store_install_app = [](bool show_env_check) { return LaunchMarketInstallApp(show_env_check); };
  a.launch_store_after_install = [] { LaunchMarketAfterInstall(); };
  a.launch_store_uri = [](const std::string& uri, bool silent) { return LaunchMarketEx(uri, silent); };
  a.create_links = [] { CreateLinksAfterInstall(); };
  a.uninstall = [] { Uninstall(); };
  a.set_registry_mark = [](const std::wstring& name) { RegistryMark(name).SetMark(); };
  a.set_installer_auto_start = [] { return SetInstallerAutoStart(); };
  a.save_continue_task = [](const ContinueInstallTaskInfo& task) { return SaveContinueInstallTaskInfo(task); };
  a.remove_continue_task = [](const std::string& install_json, int32_t count, int32_t flag) {
    RemoveContinueInstallTask(install_json, count, flag);
  };
  a.sleep = SleepUnlessStopped;
  a.report_stage = [](int32_t state, bool begin, int32_t type, int64_t duration_ms) {
    ReportInstallerStage(state, begin, type, duration_ms);
  };
  a.report_error = [] { ReportError(); };
  a.is_folder = [](const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  a.create_folders = [](const std::wstring& path) { return CreateDirectoriesIfMissing(path); };
  a.is_usb_drive = [](wchar_t letter) { return IsUsbDrive(letter); };
  a.is_ntfs_or_refs_drive = [](wchar_t letter) { return IsNtfsOrRefsDrive(letter); };
  return a;
}
