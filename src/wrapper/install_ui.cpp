#include "src/wrapper/install_ui.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/logger.h"
#include "foundation/text_encoding.h"
#include "foundation/thread_start.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "src/events/card_ids.h"
#include "src/wrapper/tiny_message_box.h"
#include "src/wrapper/window_services.h"

namespace {

constexpr UINT kCloseWithCode = 1;

const char* Setup(bool enabled) { return enabled ? "enable" : "disable"; }

}  // namespace

void WindowReadySignal::Open(std::shared_ptr<DuiLib::WindowTaskQueue> queue) {
  {
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
  }
  cv_.notify_all();
}

void WindowReadySignal::Abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  cv_.notify_all();
}

std::shared_ptr<DuiLib::WindowTaskQueue> WindowReadySignal::Wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return queue_ || abandoned_; });
  return abandoned_ ? nullptr : queue_;
}

InstallUI::InstallUI() {
  // The fetch thread never touches the window: its result is applied by a
  // task on the window's thread, which runs only while the window exists.
  // Without a thread the built-in settings stay.
  TryStartDetachedThread("support group settings", [this, ready = ready_, fetch = GetWindowServices().fetch_group_cfg] {
    XVGroupCfg fetched = fetch();
    const auto queue = ready->Wait();
    if (!queue) return;
    queue->Post([this, fetched = std::move(fetched)]() mutable {
      group_cfg_ = std::move(fetched);
      NotifyFeedbackCfgReady();
    });
  });
  const std::string& name = GConfig->install_config.display_name.value_or(std::string());
  display_name_ = name.empty() ? L"MorvaleKro" : Utf8ToWide(name);
}

InstallUI::~InstallUI() { ready_->Abandon(); }

void InstallUI::InitControls() {
  main_card_ = FindControl<DuiLib::Container>(L"main_card");
  install_btn_ = FindControl<DuiLib::Button>(L"install_btn");
  close_btn_ = FindControl<DuiLib::Button>(L"close_btn");
  install_start_card_ = FindControl<DuiLib::Container>(L"install_start_card");
  authorize_option_ = FindControl<DuiLib::Option>(L"authorize_option");
  if (GConfig->install_config.auto_authorize.value_or(0) != 0) authorize_option_->Selected(true);
  agreement_label_ = FindControl<DuiLib::Button>(L"agreement_label");
  policy_label_ = FindControl<DuiLib::Button>(L"policy_label");
  installing_card_ = FindControl<DuiLib::Container>(L"installing_card");
  installing_precent_label_ = FindControl<DuiLib::Label>(L"installing_precent_label");
  installing_progress_ = FindControl<DuiLib::Progress>(L"installing_progress");
  if (IsInstalledButNotFully()) {
    installing_precent_label_->SetText(fmt::format(L"{:.2f}% 正在下载{}，请稍候...", 50.0, L""));
    installing_progress_->SetValue(50);
  }
  live_window_ = GetHWND();
}

void InstallUI::MarkWindowReady() { ready_->Open(GetTaskQueue()); }

LRESULT InstallUI::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Posts to a window that is going fail from here on, and free their copies.
  if (message == WM_DESTROY) live_window_ = nullptr;
  return WindowImplBase::HandleMessage(message, wparam, lparam);
}

void InstallUI::Notify(DuiLib::Notification& msg) {
  HandleNotify(msg);
  if (msg.type == DuiLib::kNotifyTimer && msg.sender == close_btn_ && msg.wparam == close_timer_id_) {
    close_btn_->SetVisible(true);
    close_btn_->SetEnabled(true);
    close_locked_ = false;
    close_btn_->KillTimer(close_timer_id_);
  }
  WindowImplBase::Notify(msg);
}

LRESULT InstallUI::HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) {
  HandleUserMessage(message, wparam, lparam, handled);
  return 0;
}

void InstallUI::LockClose(bool lock) {
  close_btn_->SetVisible(!lock);
  close_btn_->SetEnabled(!lock);
  close_locked_ = lock;
  if (!lock || close_timer_started_) return;
  const auto running = job();
  // A job that does not know its components yet counts as one.
  const size_t components = running ? std::max<size_t>(running->component_count(), 1) : 1;
  close_btn_->SetTimer(close_timer_id_, static_cast<UINT>(close_lock_unit_ms_ * components));
  close_timer_started_ = true;
}

LRESULT InstallUI::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
  // Once Exit has run the window goes, lock or not: it is hidden already and
  // the process waits for it.
  if (exiting_) {
    handled = false;
    return 1;
  }
  if (close_locked_) {
    handled = true;
    return 1;
  }
  window_events::ReportClick(current_card_.card_id, "close_btn");
  if (!ConfirmQuit(current_card_.card_id)) {
    handled = true;
    return 1;
  }
  const WindowServices& services = GetWindowServices();
  if (!IsProductInstalled() && (GConfig->flags & kFlagUninstallOnAbandon)) {
    Log("on close. try do uninstall");
    // The job stops before the uninstaller starts, so the two never work on
    // the product's files at the same time. This thread waits for it (up to
    // the exit's bound): the window is hidden meanwhile rather than frozen.
    HideForExit();
    StopInstallTaskOnce();
    services.uninstall();
  }
  if (store_task_active_) {
    services.launch_market_install_app();
    store_task_active_ = false;
  }
  Exit();
  handled = false;
  return 1;
}

bool InstallUI::ConfirmQuit(std::string_view source_card) {
  const std::wstring name = (GConfig->flags & kFlagShowProgress)
                                ? Utf8ToWide(GConfig->install_config.display_name.value_or(std::string()))
                                : std::wstring(L"MorvaleKro");
  const std::wstring content = fmt::format(L"确定要退出安装{}程序吗？", name);
  return ShowTinyMessageBox(GetHWND(), cards::kQuitInstall, source_card, L"退出安装", content, group_cfg_, L"退出",
                            L"取消") == kBoxConfirm;
}

void InstallUI::Exit() {
  exiting_ = true;
  const HWND window = live_window();
  const bool on_window_thread = window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
  if (on_window_thread) {
    ExitWindow();
    return;
  }
  // Another thread (a stop from the store): the job stops here, the window
  // is left to its own thread, which hides it before the job's end arrives.
  RunOnWindowThread([this] { HideForExit(); });
  StopInstallTaskOnce();
  RunOnWindowThread([this] { ExitWindow(); });
}

void InstallUI::HideForExit() {
  exiting_ = true;
  // A box open over the window (the quit box, the feedback box, or one opened
  // from them) goes with it: left alone on screen it would only wait for the
  // exit, and a click on it would too.
  const HWND main = GetHWND();
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM main_window) {
        if (window != reinterpret_cast<HWND>(main_window) &&
            GetAncestor(window, GA_ROOTOWNER) == reinterpret_cast<HWND>(main_window)) {
          ::ShowWindow(window, SW_HIDE);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(main));
  ShowWindow(false);
}

void InstallUI::ExitWindow() {
  HideForExit();
  const WindowServices& services = GetWindowServices();
  services.remove_continue_install_task();
  services.release_single_instance();
  StopInstallTaskOnce();
  Close(kCloseWithCode);
  window_events::ReportCardExposure(current_card_);
}

void InstallUI::OnClickAuthorizeOption() {
  // The click comes before the option toggles.
  const bool consent = !authorize_option_->IsSelected();
  GConfig->user_consent = consent;
  UpdateMainButton(consent);
  window_events::ReportClick(cards::kInstallStart, "authorize_option", {{"setup", Setup(consent)}});
}

void InstallUI::OnClickAgreement() {
  window_events::ReportClick(cards::kInstallStart, "terms_label");
  GetWindowServices().open_web_page(kUserAgreementUrl);
}

void InstallUI::OnClickPolicy() {
  window_events::ReportClick(cards::kInstallStart, "terms_label");
  GetWindowServices().open_web_page(kPrivacyPolicyUrl);
}
