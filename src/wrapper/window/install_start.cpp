// The start of the install and the custom card's choices.
#include "foundation/elapsed.h"
#include "foundation/logger.h"
#include "src/config/global_config.h"
#include "src/tool/installer_state.h"
#include "src/wrapper/window/install_flow.h"
#include "src/wrapper/window/install_folder_rule.h"

namespace {

const char* Setting(bool enabled) { return enabled ? "enable" : "disable"; }

constexpr int32_t kStageInstallButton = 4;
constexpr int kLiteClientType = 1;

}  // namespace

InstallFlow::InstallFlow(InstallCardView& view, IInstallNotify& front_end, InstallWindowActions actions)
    : view_(view), front_end_(front_end), actions_(std::move(actions)) {}

InstallFlow::~InstallFlow() { stop_waits_.request_stop(); }

void InstallFlow::StartInstall() {
  // The button is disabled by its click and the automatic start runs once;
  // this guard keeps any second start out as well.
  if (install_started_) return;
  install_started_ = true;
  view_.SwitchCard(kInstallingCard, auto_install_);

  if (!actions_.has_job()) {
    if (actions_.is_product_installed() && actions_.client_type() == kLiteClientType) {
      view_.ShowBox({.card = "lite_version_refuse_card",
                     .title = L"环境检测不支持",
                     .content = L"当前设备无法运行软件，期待您再次回来",
                     .confirm_text = {},
                     .cancel_text = {}});
      view_.Exit();
      return;
    }
    // Nothing to install: through "installing" straight to the completion.
    OnInstallCtrl(InstallEvent{.state = kEventInstalling});
    OnInstallCtrl(InstallEvent{.state = kEventComplete});
    return;
  }

  GlobalConfig& config = *GConfig;
  config.install_dir = view_.InstallFolderText();
  config.install_config.create_desktop_link = view_.IsOptionSelected(InstallOption::kDesktopLink) ? 1 : 0;
  config.install_config.create_start_menu_link = view_.IsOptionSelected(InstallOption::kStartMenuLink) ? 1 : 0;
  config.install_config.auto_start_market = view_.IsOptionSelected(InstallOption::kAutoStart) ? 1 : 0;

  if (config.install_ui == 1) {
    actions_.send_installer_state(kInstallerStateStart, config.sdk_product,
                                  static_cast<int32_t>(reinterpret_cast<intptr_t>(view_.WindowHandle())));
  }
  if (!actions_.start_install_thread()) Log("install thread not started");

  if (actions_.report_click) {
    actions_.report_click(kStartCard, "install_btn",
                          {{"setup_create_start_menu_link", Setting(*config.install_config.create_start_menu_link)},
                           {"setup_create_desktop_link", Setting(*config.install_config.create_desktop_link)},
                           {"setup_auto_start_market", Setting(*config.install_config.auto_start_market)}});
  }
  const int64_t waited_ms = start_card_shown_ ? MillisecondsSince(*start_card_shown_) : 0;
  actions_.report_stage(kStageInstallButton, false, 0, waited_ms);
}

void InstallFlow::ReportOptionClick(const char* card, const char* element, bool enabled) {
  if (actions_.report_click) actions_.report_click(card, element, {{"setup", Setting(enabled)}});
}

void InstallFlow::OnClickOption(InstallOption option) {
  const bool enabled = !view_.IsOptionSelected(option);
  InstallConfig& install = GConfig->install_config;
  switch (option) {
    case InstallOption::kStartMenuLink:
      install.create_start_menu_link = enabled ? 1 : 0;
      ReportOptionClick(kCustomCard, "start_menu_option", enabled);
      break;
    case InstallOption::kDesktopLink:
      install.create_desktop_link = enabled ? 1 : 0;
      GConfig->desktop_link_toggled = true;
      ReportOptionClick(kCustomCard, "desktop_link_option", enabled);
      break;
    case InstallOption::kAutoStart:
      install.auto_start_market = enabled ? 1 : 0;
      ReportOptionClick(kCustomCard, "auto_start_option", enabled);
      break;
  }
}

void InstallFlow::OnClickBrowse() {
  if (actions_.report_click) actions_.report_click(kCustomCard, "browse_btn", {});
  const auto chosen = view_.PickFolder();
  if (!chosen || chosen->empty()) return;
  if (!actions_.is_folder(*chosen) && !actions_.create_folders(*chosen)) {
    Log("browse: the chosen folder cannot be created");
    return;
  }
  const FolderChoice choice =
      DecideInstallFolder(*chosen, GConfig->ssd_drive, GConfig->ssd_drives,
                          FolderDriveFacts{.is_usb = actions_.is_usb_drive, .is_ntfs_or_refs = actions_.is_ntfs_or_refs_drive});
  if (!choice.folder.empty()) view_.SetInstallFolderText(choice.folder);
  switch (choice.advice) {
    case FolderChoice::Advice::kNone:
      break;
    case FolderChoice::Advice::kSolidState:
      view_.ShowBox({.card = "install_ssd_tip_card",
                     .title = L"安装建议",
                     .content = SolidStateAdviceText(choice.chosen_drive, choice.ssd_drive),
                     .confirm_text = L"确定",
                     .cancel_text = {}});
      break;
    case FolderChoice::Advice::kRemovable:
      view_.ShowBox({.card = "removeable_tip_card",
                     .title = L"安装建议",
                     .content = RemovableAdviceText(choice.chosen_drive),
                     .confirm_text = L"确定",
                     .cancel_text = {}});
      break;
  }
}
