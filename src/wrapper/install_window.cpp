#include "src/wrapper/install_window.h"

#include <chrono>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/elapsed.h"
#include "foundation/logger.h"
#include "foundation/os_info.h"
#include "foundation/text_encoding.h"
#include "foundation/window_front.h"
#include "kits/ui/posted_messages.h"
#include "resources/resource_ids.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "src/events/card_ids.h"
#include "src/wrapper/feedback_tip_box.h"
#include "src/wrapper/window_services.h"

namespace {

constexpr DWORD kMainStyle = 0x86C80000;  // popup, caption, system menu, clip children and siblings
constexpr int kWidth = 664;
constexpr int kStartHeight = 480;
constexpr int kCustomHeight = 580;
// The folder choice, hidden when the product is installed but not fully.
constexpr int kBrowseHeight = 52;
// The options, hidden when the install concerns the engine only.
constexpr int kOptionsHeight = 16;

void SetButtonImages(DuiLib::Button* button, std::wstring_view normal, std::wstring_view hot,
                     std::wstring_view pushed) {
  button->SetNormalImage(normal);
  button->SetHotImage(hot);
  button->SetPushedImage(pushed);
}

bool IsAppTaskOutsideSdk() { return IsAppTask() && !IsFromPckroSdk(); }

}  // namespace

std::vector<DuiLib::RequiredControl> InstallWindow::GetRequiredControls() const {
  using namespace DuiLib;
  return {Require<Container>(L"main_card"),
          Require<Button>(L"close_btn"),
          Require<Container>(L"install_start_card"),
          Require<Button>(L"install_btn"),
          Require<Option>(L"authorize_option"),
          Require<Button>(L"agreement_label"),
          Require<Button>(L"policy_label"),
          Require<Container>(L"installing_card"),
          Require<Label>(L"installing_precent_label"),
          Require<Progress>(L"installing_progress"),
          Require<Button>(L"mini_btn"),
          Require<Container>(L"display_card"),
          Require<Container>(L"main_display_card"),
          Require<Container>(L"main_logo_card"),
          Require<Container>(L"app_logo_card"),
          Require<Label>(L"app_label"),
          Require<Label>(L"app_install_name_label"),
          Require<Label>(L"app_install_tips_label"),
          Require<Container>(L"installing_display_card"),
          Require<Button>(L"carousel_0_btn"),
          Require<Button>(L"carousel_1_btn"),
          Require<Button>(L"carousel_2_btn"),
          Require<Button>(L"carousel_3_btn"),
          Require<Button>(L"expand_btn"),
          Require<Button>(L"expand_label"),
          Require<Container>(L"custom_install_card"),
          Require<Label>(L"browse_label"),
          Require<Container>(L"browse_layout"),
          Require<Edit>(L"install_path_edit"),
          Require<Button>(L"browse_btn"),
          Require<Option>(L"start_menu_option"),
          Require<Option>(L"desktop_link_option"),
          Require<Option>(L"auto_start_option"),
          Require<Container>(L"options_panel"),
          Require<Button>(L"feedback_icon"),
          Require<Button>(L"feedback_label"),
          Require<Button>(L"complete_btn"),
          Require<Label>(L"installing_brand_hint"),
          Require<Label>(L"title_tag_label"),
          Require<Label>(L"main_logo_tag_label")};
}

void InstallWindow::Exec() {
  if (!Create(nullptr, display_name_, kMainStyle, 0, CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kStartHeight)) {
    // The skin travels inside the program: this does not happen in a sound build.
    Log("the installer window cannot be created");
    GConfig->exit_code.SetIfSuccess(kInstCancelled);
    Exit();
    return;
  }
  SetIcon(IDI_PRODUCT_ICON);
  CenterWindow();
  const auto& app_type = GConfig->install_config.app_type;
  if (GConfig->install_ui == 1 && app_type.has_value() && (*app_type == 2 || *app_type == 3)) action_verb_ = L"运行";
  if (exiting()) {
    // Stopped from another process before the window existed: it is never shown.
    ExitWindow();
    return;
  }
  if (!IsAppTask() && IsProductInstalled() && IsInstalledFully()) {
    Log("pellora already install");
    Finish();
    return;
  }
  ShowStartCard();
  BringWindowToFront(GetHWND());
  ShowModal();
  // However the window went, the job does not outlive the front-end's run.
  StopInstallTaskOnce();
}

void InstallWindow::InitWindow() {
  InitControls();
  display_card_ = FindControl<DuiLib::Container>(L"display_card");
  mini_btn_ = FindControl<DuiLib::Button>(L"mini_btn");
  main_display_card_ = FindControl<DuiLib::Container>(L"main_display_card");
  main_logo_card_ = FindControl<DuiLib::Container>(L"main_logo_card");
  FindControl<DuiLib::Control>(L"title_tag_label")->SetVisible(false);
  mini_btn_->SetPadding(RECT{340, 16, 0, 0});
  FindControl<DuiLib::Control>(L"main_logo_tag_label")->SetVisible(false);

  app_logo_card_ = FindControl<DuiLib::Container>(L"app_logo_card");
  app_label_ = FindControl<DuiLib::Label>(L"app_label");
  app_install_name_label_ = FindControl<DuiLib::Label>(L"app_install_name_label");
  app_install_tips_label_ = FindControl<DuiLib::Label>(L"app_install_tips_label");
  installing_display_card_ = FindControl<DuiLib::Container>(L"installing_display_card");
  for (size_t i = 0; i < carousel_btns_.size(); ++i) {
    carousel_btns_[i] = FindControl<DuiLib::Button>(fmt::format(L"carousel_{}_btn", i));
  }

  expand_btn_ = FindControl<DuiLib::Button>(L"expand_btn");
  expand_label_ = FindControl<DuiLib::Button>(L"expand_label");
  custom_install_card_ = FindControl<DuiLib::Container>(L"custom_install_card");
  browse_label_ = FindControl<DuiLib::Label>(L"browse_label");
  browse_layout_ = FindControl<DuiLib::Container>(L"browse_layout");
  install_path_edit_ = FindControl<DuiLib::Edit>(L"install_path_edit");
  install_path_edit_->SetText(GConfig->install_dir);
  browse_btn_ = FindControl<DuiLib::Button>(L"browse_btn");

  const InstallConfig& config = GConfig->install_config;
  start_menu_option_ = FindControl<DuiLib::Option>(L"start_menu_option");
  start_menu_option_->Selected(config.create_start_menu_link.value_or(0) != 0);
  desktop_link_option_ = FindControl<DuiLib::Option>(L"desktop_link_option");
  desktop_link_option_->Selected(config.create_desktop_link.value_or(0) != 0);
  auto_start_option_ = FindControl<DuiLib::Option>(L"auto_start_option");
  auto_start_option_->Selected(config.auto_start_market.value_or(0) != 0);

  options_panel_ = FindControl<DuiLib::Container>(L"options_panel");
  feedback_icon_ = FindControl<DuiLib::Button>(L"feedback_icon");
  feedback_label_ = FindControl<DuiLib::Button>(L"feedback_label");
  // The skin carries no completion card; the window never shows one.
  install_complete_card_ = FindControl<DuiLib::Container>(L"install_complete_card");
  complete_btn_ = FindControl<DuiLib::Button>(L"complete_btn");

  if (IsAppTask() && !app_icon_.empty()) app_label_->SetBkImage(app_icon_);
  const bool arm64 = GetNativeProcessorArchitecture(true) == PROCESSOR_ARCHITECTURE_ARM64;
  FindControl<DuiLib::Label>(L"installing_brand_hint")
      ->SetText(arm64 ? L"Morvale移动应用引擎｜Powered by Snapdragon® X Series"
                      : L"Morvale移动应用引擎｜Powered by Intel® Bridge Technology and Celadon");
  MarkWindowReady();
}

void InstallWindow::NotifyFeedbackCfgReady() { PostMessageW(GetHWND(), DuiLib::kFeedbackConfigReadyMessage, 0, 0); }

void InstallWindow::OnInstallEvent(const InstallEvent& event) {
  DuiLib::PostOwned(live_window(), DuiLib::kInstallEventMessage, std::make_unique<InstallEvent>(event));
}

void InstallWindow::OnAppStatus(const InstallerAppInstallState& state) {
  DuiLib::PostOwned(live_window(), DuiLib::kAppInstallStateMessage, std::make_unique<InstallerAppInstallState>(state));
}

void InstallWindow::HandleUserMessage(UINT message, WPARAM wparam, LPARAM, bool& handled) {
  handled = true;
  switch (message) {
    case DuiLib::kInstallEventMessage: OnInstallCtrl(*DuiLib::TakePosted<InstallEvent>(wparam)); break;
    case DuiLib::kAppInstallStateMessage:
      OnAppInstallCtrl(*DuiLib::TakePosted<InstallerAppInstallState>(wparam));
      break;
    case DuiLib::kFeedbackConfigReadyMessage: break;
    default: handled = false; break;
  }
}

void InstallWindow::ShowStartCard() {
  current_card_ = {cards::kInstallStart, auto_install_};
  window_events::ReportStartCardExposure(true, auto_install_);
  start_card_time_ = std::chrono::steady_clock::now();
  if (!auto_install_ && GConfig->resumed_task_count < 1) {
    UpdateCompleteTexts(cards::kInstallStart);
    if (IsProductInstalled()) {
      expand_label_->SetVisible(false);
      expand_btn_->SetVisible(false);
    }
    UpdateMainButton(authorize_option_->IsSelected());
    install_start_card_->SetVisible(true);
    custom_install_card_->SetVisible(false);
  } else {
    StartInstall();
  }
}

void InstallWindow::UpdateCompleteTexts(std::string_view) {
  if (IsAppTaskOutsideSdk()) {
    main_logo_card_->SetVisible(false);
    app_logo_card_->SetVisible(true);
    app_install_name_label_->SetText(display_name_);
    app_install_tips_label_->SetText(fmt::format(L"安装{}，在电脑端使用{}", L"MorvaleKro", display_name_));
  } else {
    main_logo_card_->SetVisible(true);
    app_logo_card_->SetVisible(false);
  }
}

void InstallWindow::UpdateMainButton(bool enabled) {
  const std::string_view card = current_card_.card_id;
  if (card != cards::kInstallStart && card != cards::kCustomInstall) return;
  install_btn_->SetEnabled(enabled);
  if (IsAppTaskOutsideSdk()) {
    if (enabled) {
      SetButtonImages(install_btn_, L"img/main_app_btn_normal.png", L"img/main_app_btn_hover.png",
                      L"img/main_app_btn_hover.png");
    } else {
      SetButtonImages(install_btn_, L"img/main_app_btn_disable.png", L"img/main_app_btn_disable.png",
                      L"img/main_app_btn_disable.png");
    }
    RECT padding = install_btn_->GetTextPadding();
    padding.left = 25;
    install_btn_->SetTextPadding(padding);
  } else if (enabled) {
    SetButtonImages(install_btn_, L"img/main_btn_normal.png", L"img/main_btn_hover.png", L"img/main_btn_hover.png");
  } else {
    SetButtonImages(install_btn_, L"img/main_btn_disable.png", L"img/main_btn_disable.png",
                    L"img/main_btn_disable.png");
  }
  install_btn_->SetTextColor(enabled ? 0xFFFFFFFF : 0xFFA9A9A9);
}

void InstallWindow::SwitchCard(std::string_view from, std::string_view to, bool legacy) {
  if (from == to) return;
  const auto show_installing = [&] {
    installing_display_card_->SetVisible(true);
    installing_card_->SetVisible(true);
    ShowDefaultCarousel();
    installing_card_->SetTimer(carousel_timer_id_, carousel_period_ms_);
    window_events::ReportStartCardExposure(false, legacy);
    window_events::ReportInstallingCardExposure(true);
  };
  if (from == cards::kInstallStart && to == cards::kCustomInstall) {
    int height = kCustomHeight;
    if (IsInstalledButNotFully()) {
      browse_label_->SetVisible(false);
      browse_layout_->SetVisible(false);
      height -= kBrowseHeight;
    }
    ResizeClient(kWidth, height);
    main_card_->SetBkImage(L"img/bkg_custom_install.png");
    SetButtonImages(expand_btn_, L"img/expand_up_btn_normal.png", L"img/expand_up_btn_hover.png",
                    L"img/expand_up_btn_hover.png");
    custom_install_card_->SetVisible(true);
    if (GConfig->flags & kFlagRelateEngine) {
      options_panel_->SetVisible(false);
      ResizeClient(kWidth, height - kOptionsHeight);
    }
    window_events::ReportCustomCardExposure(true);
  } else if (from == cards::kCustomInstall && to == cards::kInstallStart) {
    ResizeClient(kWidth, kStartHeight);
    main_card_->SetBkImage(L"img/bkg_main.png");
    SetButtonImages(expand_btn_, L"img/expand_down_btn_normal.png", L"img/expand_down_btn_hover.png",
                    L"img/expand_down_btn_hover.png");
    install_start_card_->SetVisible(true);
    custom_install_card_->SetVisible(false);
    window_events::ReportCustomCardExposure(false);
  } else if (from == cards::kInstallStart && to == cards::kInstalling) {
    main_display_card_->SetVisible(false);
    install_start_card_->SetVisible(false);
    show_installing();
  } else if (from == cards::kCustomInstall && to == cards::kInstalling) {
    ResizeClient(kWidth, kStartHeight);
    main_card_->SetBkImage(L"img/bkg_main.png");
    main_display_card_->SetVisible(false);
    install_start_card_->SetVisible(false);
    custom_install_card_->SetVisible(false);
    window_events::ReportCustomCardExposure(false);
    show_installing();
  } else if (from == cards::kInstalling && to == cards::kInstallComplete) {
    installing_card_->KillTimer(carousel_timer_id_);
    window_events::ReportInstallingCardExposure(false);
    current_card_ = {cards::kInstallComplete, close_on_complete_};
    window_events::ReportCompleteCardExposure(true, close_on_complete_);
    const WindowServices& services = GetWindowServices();
    services.create_links_after_install();
    if (close_on_complete_) {
      if (GConfig->install_config.pullup_type.value_or(1) != 0) services.launch_market_after_install();
      Exit();
    }
  }
  current_card_ = {to == cards::kInstallStart      ? cards::kInstallStart
                   : to == cards::kCustomInstall   ? cards::kCustomInstall
                   : to == cards::kInstalling      ? cards::kInstalling
                   : to == cards::kInstallComplete ? cards::kInstallComplete
                                                   : cards::kNone,
                   false};
}

void InstallWindow::HandleNotify(DuiLib::Notification& msg) {
  if (msg.type == DuiLib::kNotifyTimer) {
    if (msg.wparam == carousel_timer_id_ && msg.sender == installing_card_) ShowCarousel(carousel_index_ + 1);
    return;
  }
  if (msg.type != DuiLib::kNotifyClick) return;
  DuiLib::Control* sender = msg.sender;
  if (sender == close_btn_) {
    Close(1);
  } else if (sender == mini_btn_) {
    window_events::ReportClick(current_card_.card_id, "mini_btn");
    PostMessageW(GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (sender == install_btn_) {
    install_btn_->SetEnabled(false);
    StartInstall();
  } else if (sender == agreement_label_) {
    OnClickAgreement();
  } else if (sender == policy_label_) {
    OnClickPolicy();
  } else if (sender == expand_btn_ || sender == expand_label_) {
    window_events::ReportClick(cards::kInstallStart, "expand_btn");
    const bool on_start = current_card_.card_id == cards::kInstallStart;
    SwitchCard(current_card_.card_id, on_start ? cards::kCustomInstall : cards::kInstallStart, false);
  } else if (sender == browse_btn_) {
    OnClickButtonBrowse();
  } else if (sender == complete_btn_) {
    window_events::ReportClickLegacy(cards::kInstallComplete, "complete_btn", close_on_complete_);
    Finish();
  } else if (sender == authorize_option_) {
    OnClickAuthorizeOption();
  } else if (sender == start_menu_option_ || sender == desktop_link_option_ || sender == auto_start_option_) {
    OnClickInstallOption(static_cast<DuiLib::Option*>(sender));
  } else if (sender == feedback_icon_ || sender == feedback_label_) {
    ShowFeedbackTipBox(GetHWND(), current_card_.card_id, group_cfg_);
    window_events::ReportClick(cards::kInstalling, sender == feedback_icon_ ? "feedback_icon" : "feedback_label");
  } else {
    for (size_t i = 0; i < carousel_btns_.size(); ++i) {
      if (sender == carousel_btns_[i]) ShowCarousel(i);
    }
  }
}
