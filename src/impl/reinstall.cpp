/*
 * Runs the reinstall job. Main reports the start, opens a COM apartment, derives the options from
 * the global install configuration and performs SwitchToNormalMode; it reports end and completion
 * only when the switch succeeds. The switch restores the interface library first, then creates the
 * links and registrations, and finally messages the running store and queries the AI assistant.
 */
#include "src/impl/reinstall.h"

#include <memory>

#include "foundation/com_apartment.h"
#include "foundation/logger.h"
#include "foundation/registry_mark.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_client.h"
#include "ipc/ipc_querier.h"
#include "src/config/global_config.h"
#include "src/impl/store_ui_dll.h"
#include "src/shell/apk_association.h"
#include "src/shell/context_menu.h"
#include "src/shell/product_registration.h"
#include "src/shell/shell_integration_names.h"
#include "src/shell/shell_links.h"

namespace {

constexpr int32_t kStoreWindowOptionsMessage = 10011;
constexpr uint64_t kAiAssistantQueryTimeoutMs = 2000;
constexpr int32_t kPullupShowMainWindow = 1;
constexpr int32_t kPullupHidden = 3;

// Tells a running store how to show itself; the result is not used.
void SendStoreWindowOptions(const NormalModeOptions& options) {
  const StoreWindowOptions body{options.show_tray, options.show_main_window};
  ipc::Send(std::make_shared<ipc::IpcPacket>(ipc::ClientType::kAppStore, kStoreWindowOptionsMessage,
                                             nlohmann::json(body), true),
            true);
}

// Lets the AI assistant know the store is back to normal; waits for the
// query's end, whatever it is.
void NotifyAiAssistant() {
  // Blocks this thread until the query finishes or its 2000 ms timeout passes.
  ipc::IpcQuerier::Query(ipc::ClientType::kAiAssistant, ipc::kQueryAiAssistant, nullptr, kAiAssistantQueryTimeoutMs)
      .wait();
}

}  // namespace

NormalModeOptions NormalModeOptionsFrom(const InstallConfig& config) {
  // Only a value of exactly 1 creates a link. Both window options are always engaged: pullup_type
  // 1 gives the main window and the tray, 3 gives neither, and any other value, such as 2, gives
  // the tray only.
  return {.create_desktop_link = config.create_desktop_link == 1u,
          .create_start_menu_link = config.create_start_menu_link == 1u,
          .show_main_window = config.pullup_type == kPullupShowMainWindow,
          .show_tray = config.pullup_type != kPullupHidden};
}

void to_json(nlohmann::json& json, const StoreWindowOptions& options) {
  // Starting from an empty object makes the body {} rather than null when neither option is
  // engaged.
  json = nlohmann::json::object();
  if (options.show_tray) json["show_tray"] = *options.show_tray;
  if (options.show_main_window) json["show_main_window"] = *options.show_main_window;
}

int32_t Reinstall::Main() {
  NotifyStart();
  NotifyInstallStart();
  // Shell links and the context menus' registration need an apartment.
  const ComApartment apartment(ComApartment::kSingleThreaded);
  // A failed initialisation is only logged, and the switch still runs.
  if (FAILED(apartment.result())) Log("CoInitialize failed {}", apartment.result());

  const InstallConfig& config = GConfig->install_config;
  // An absent main version becomes an empty string for the uninstall entry.
  const std::wstring version = Utf8ToWide(config.pellora_main_version.value_or(std::string()));
  if (!SwitchToNormalMode(version, NormalModeOptionsFrom(config))) {
    // The store is still not fully installed: never end with success.
    RecordFailure({.code = kInstRegistryWriteFailed});
    return BadExit("switch to normal mode fail");
  }
  NotifyInstallEnd();
  NotifyComplete();
  return kInstSuccess;
}

bool Reinstall::SwitchToNormalMode(const std::wstring& version, const NormalModeOptions& options) {
  // Returning here, before any link or registration is made, is the only way the switch fails.
  if (!store_ui::support::RestoreStoreUiDll()) return false;
  // The desktop link is skipped once its registry mark is set.
  if (options.create_desktop_link && !RegistryMark(shell_names::kDesktopLinkMark).IsMarked()) {
    CreateDesktopLinkOnce();
  }
  if (options.create_start_menu_link) CreateLauncherShortcut(PlaceStartMenuLink, shell_names::kFromStartMenuLink);
  RegisterApkAssociation();
  RegisterContextMenu();
  RegisterUninstallEntry(version, false);
  SendStoreWindowOptions(options);
  NotifyAiAssistant();
  return true;
}
