// The base of the installer's window front-end: a skinned window that is at
// the same time the front-end the install job reports to. It holds what the
// window needs in every state: the controls every installer layout shares,
// the display name, the support-group settings for the boxes (fetched in the
// background), the close lock that keeps the window open while components
// are set up, the quit confirmation, the consent option with the legal pages,
// and `Exit`. `InstallWindow` is its concrete window.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kits/ui/button.h"
#include "kits/ui/container.h"
#include "kits/ui/label.h"
#include "kits/ui/progress.h"
#include "kits/ui/window_impl_base.h"
#include "kits/ui/window_tasks.h"
#include "src/events/window_events.h"
#include "src/wrapper/install_wrapper.h"
#include "common/data/support_group.h"

// Where the support-group fetch meets the window: the fetch thread waits
// until the window's controls exist (or the window will never come) and then
// hands its result to the window's task queue.
class WindowReadySignal {
 public:
  void Open(std::shared_ptr<DuiLib::WindowTaskQueue> queue);
  void Abandon();
  // The window's queue once it is ready; null when it will never be.
  std::shared_ptr<DuiLib::WindowTaskQueue> Wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::shared_ptr<DuiLib::WindowTaskQueue> queue_;
  bool abandoned_ = false;
};

class InstallUI : public DuiLib::WindowImplBase, public InstallWrapper {
 public:
  InstallUI();
  ~InstallUI() override;

  // Hides the window, removes the saved task, lets another installer start,
  // stops the job (once per process), asks the window to close and ends the
  // current card's exposure. From another thread only the job's stop runs
  // there; the rest is posted to the window's thread.
  void Exit() override;

  // Hides and disables the close button while locked. The first lock starts
  // a fail-safe timer that lifts the lock after 20 s per component.
  void LockClose(bool lock);
  // Shows the quit box over the window; true when the user confirmed.
  bool ConfirmQuit(std::string_view source_card);

  bool close_locked() const { return close_locked_; }
  const window_events::CurrentCard& current_card() const { return current_card_; }
  const XVGroupCfg& group_cfg() const { return group_cfg_; }
  // For tests: the fail-safe period per component.
  void SetCloseLockUnitForTesting(UINT ms) { close_lock_unit_ms_ = ms; }

 protected:
  // The window part of Exit, on the window's thread.
  void ExitWindow();
  // Marks the window as exiting and hides it with the boxes open over it, on
  // the window's thread.
  void HideForExit();
  LRESULT OnClose(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void Notify(DuiLib::Notification& msg) override;

  // The support-group settings are the window's; nothing more to do here.
  virtual void NotifyFeedbackCfgReady() {}
  virtual void UpdateMainButton(bool enabled) {}
  virtual void HandleUserMessage(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) = 0;
  virtual void HandleNotify(DuiLib::Notification& msg) = 0;

  // The subclass's InitWindow calls it first.
  void InitControls();
  // The subclass's InitWindow calls it last: the window can take the fetch's result.
  void MarkWindowReady();
  void OnClickAuthorizeOption();
  void OnClickAgreement();
  void OnClickPolicy();

  // The window while it exists, for threads that post to it.
  HWND live_window() const { return live_window_.load(); }
  bool exiting() const { return exiting_.load(); }

  DuiLib::Container* main_card_ = nullptr;
  DuiLib::Button* close_btn_ = nullptr;
  DuiLib::Container* install_start_card_ = nullptr;
  DuiLib::Button* install_btn_ = nullptr;
  DuiLib::Option* authorize_option_ = nullptr;
  DuiLib::Button* agreement_label_ = nullptr;
  DuiLib::Button* policy_label_ = nullptr;
  DuiLib::Container* installing_card_ = nullptr;
  DuiLib::Label* installing_precent_label_ = nullptr;
  DuiLib::Progress* installing_progress_ = nullptr;

  window_events::CurrentCard current_card_;
  XVGroupCfg group_cfg_;
  std::wstring display_name_;
  double progress_scale_ = 0;
  bool auto_install_ = false;
  std::wstring action_verb_ = L"安装";
  bool store_task_active_ = false;
  bool close_locked_ = false;
  bool close_timer_started_ = false;
  UINT close_timer_id_ = 101010;
  // When the start card was shown; the epoch until then.
  std::chrono::steady_clock::time_point start_card_time_{};

 private:
  std::shared_ptr<WindowReadySignal> ready_ = std::make_shared<WindowReadySignal>();
  std::atomic<HWND> live_window_{nullptr};
  std::atomic<bool> exiting_{false};
  UINT close_lock_unit_ms_ = 20000;
};

// The pages the consent option's links open.
inline constexpr wchar_t kUserAgreementUrl[] =
    L"https://rules.morvale.com/rule/preview/a6cee666-4bff-4b62-b79e-6a0fd5814740";
inline constexpr wchar_t kPrivacyPolicyUrl[] =
    L"https://privacy.morvale.com/document/preview/5a9d7d83b67d4e8eaced5eb5f7f05f6c";
