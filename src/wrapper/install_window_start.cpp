// The install start, the custom card's options and the install folder.
#include "foundation/logger.h"
#include "src/config/global_config.h"
#include "src/events/card_ids.h"
#include "src/wrapper/install_window.h"

void InstallWindow::StartInstall() {
  SwitchCard(current_card_.card_id, cards::kInstalling, current_card_.legacy);
  switch (StartInstallThread()) {
    case ThreadStart::kStarted:
      break;
    case ThreadStart::kAlreadyExited:
      Log("install stopped before it started");
      GConfig->exit_code.SetIfSuccess(kInstCancelled);
      break;
    case ThreadStart::kRefused:
      GConfig->exit_code.SetIfSuccess(kInstCancelled);
      Exit();
      break;
  }
}

void InstallWindow::OnClickButtonBrowse() { Log("the install folder cannot be changed in this build"); }

void InstallWindow::OnClickInstallOption(DuiLib::Option* option) {
  // The click comes before the option toggles.
  const uint32_t enabled = option->IsSelected() ? 0 : 1;
  InstallConfig& config = GConfig->install_config;
  const char* element = "auto_start_option";
  if (option == start_menu_option_) {
    config.create_start_menu_link = enabled;
    element = "start_menu_option";
  } else if (option == desktop_link_option_) {
    config.create_desktop_link = enabled;
    GConfig->desktop_link_toggled = true;
    element = "desktop_link_option";
  } else {
    config.auto_start_market = enabled;
  }
  window_events::ReportClick(cards::kCustomInstall, element, {{"setup", enabled ? "enable" : "disable"}});
}
