#include "src/wrapper/after_install.h"

#include <string>

#include "foundation/registry_mark.h"
#include "src/config/global_config.h"
#include "src/config/pending_install.h"
#include "src/events/install_events.h"
#include "src/shell/shell_integration_names.h"
#include "src/shell/shell_links.h"
#include "src/tool/store_hand_off.h"

void LaunchMarketAfterInstall() {
  const InstallConfig& config = GConfig->install_config;
  std::string uri = config.client_pseudo_protocol.value_or(std::string());
  bool ok = false;
  if (!uri.empty()) {
    ok = LaunchMarketEx(uri, config.pullup_type != 1);
  } else if (IsAppTask()) {
    ok = LaunchMarketWithApp(uri);
  } else {
    ok = LaunchMarketWindowActive(uri);
  }
  ReportLaunchStore(ok, uri);
}

void CreateLinksAfterInstall() {
  const InstallConfig& config = GConfig->install_config;
  const RegistryMark desktop_mark(shell_names::kDesktopLinkMark);
  if (GConfig->desktop_link_toggled && config.create_desktop_link == 0u) {
    desktop_mark.SetMark();
  } else if (!desktop_mark.IsMarked() && config.create_desktop_link == 1u) {
    CreateDesktopLinkOnce();
  }
  if (config.create_start_menu_link == 1u) CreateLauncherShortcut(PlaceStartMenuLink, shell_names::kFromStartMenuLink);
  ForgetPendingInstall();
}
