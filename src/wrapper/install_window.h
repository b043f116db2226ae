// The installer's window: the shell around its cards. It is created and run
// modally on the main thread, binds the controls of "pellor_install_ui.xml",
// moves between the start, custom, installing and completion cards with the
// window size of each, dispatches clicks and timers, and takes the job's
// events and the store's app states posted from other threads. What the
// cards do (install start, options and folder, progress, completion,
// carousel and app details) lives in files of its own, one per area.
#pragma once

#include <windows.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <string_view>

#include "kits/ui/button.h"
#include "kits/ui/container.h"
#include "kits/ui/label.h"
#include "src/tool/env_check_watcher.h"
#include "src/wrapper/install_ui.h"
#include "src/wrapper/window/carousel.h"
#include "src/wrapper/window/install_flow.h"

class InstallWindow : public InstallUI {
 public:
  InstallWindow();
  ~InstallWindow() override;

  // Runs the window until it closes; shows nothing when the product is
  // installed fully and the run is no app task.
  void Exec() override;

  // From any thread: a heap copy goes to the window while it exists, and is
  // freed when the window does not take it.
  void OnInstallEvent(const InstallEvent& event) override;
  void OnAppStatus(const InstallerAppInstallState& state) override;
  // On the window's thread.
  void OnInstallCtrl(const InstallEvent& event) override;
  void OnAppInstallCtrl(const InstallerAppInstallState& state) override;

  // The only way between the four main cards; nothing when from equals to.
  void SwitchCard(std::string_view from, std::string_view to, bool legacy);
  void ShowStartCard();
  void UpdateCompleteTexts(std::string_view card);
  void UpdateMainButton(bool enabled) override;

  // For tests: the window's handle while it exists.
  HWND window_for_testing() const { return live_window(); }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"pellora_install"; }
  std::wstring GetSkinFile() override { return L"pellor_install_ui.xml"; }
  std::vector<DuiLib::RequiredControl> GetRequiredControls() const override;
  void InitWindow() override;
  void NotifyFeedbackCfgReady() override;
  void HandleUserMessage(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
  void HandleNotify(DuiLib::Notification& msg) override;

  // Card logic. The install flow (src/wrapper/window/) does the start,
  // options, folder, progress and completion over this window
  // (install_window_flow.cpp); carousel and app details are in
  // install_window_carousel.cpp.
  void StartInstall();
  void OnClickButtonBrowse();
  void OnClickInstallOption(DuiLib::Option* option);
  // Hands over to the store and exits.
  void Finish();
  void ShowCarousel(size_t index);
  void ShowDefaultCarousel();
  void FetchAppDetail();
  void DownloadCarouselImages();

  DuiLib::Button* mini_btn_ = nullptr;
  DuiLib::Container* display_card_ = nullptr;
  DuiLib::Container* main_display_card_ = nullptr;
  DuiLib::Container* main_logo_card_ = nullptr;
  DuiLib::Container* app_logo_card_ = nullptr;
  DuiLib::Label* app_label_ = nullptr;
  DuiLib::Label* app_install_name_label_ = nullptr;
  DuiLib::Label* app_install_tips_label_ = nullptr;
  DuiLib::Container* installing_display_card_ = nullptr;
  uint64_t carousel_index_ = 0;
  std::array<DuiLib::Button*, 4> carousel_btns_{};
  UINT carousel_timer_id_ = 1;
  UINT carousel_period_ms_ = 5000;
  DuiLib::Button* expand_btn_ = nullptr;
  DuiLib::Button* expand_label_ = nullptr;
  DuiLib::Container* custom_install_card_ = nullptr;
  DuiLib::Container* options_panel_ = nullptr;
  DuiLib::Label* browse_label_ = nullptr;
  DuiLib::Container* browse_layout_ = nullptr;
  DuiLib::Edit* install_path_edit_ = nullptr;
  DuiLib::Button* browse_btn_ = nullptr;
  DuiLib::Option* start_menu_option_ = nullptr;
  DuiLib::Option* desktop_link_option_ = nullptr;
  DuiLib::Option* auto_start_option_ = nullptr;
  DuiLib::Button* feedback_icon_ = nullptr;
  DuiLib::Button* feedback_label_ = nullptr;
  DuiLib::Container* install_complete_card_ = nullptr;
  DuiLib::Button* complete_btn_ = nullptr;
  // The window hands over to the store and exits when the install completes.
  bool close_on_complete_ = true;
  // The downloaded icon's name in the window toolkit; empty without one.
  std::wstring app_icon_;

 private:
  // The window as the install flow sees it.
  class CardView;
  // The system's actions, with the job, the watcher, the click report and
  // the window's services put in.
  InstallWindowActions MakeFlowActions();
  // The flow takes the window's texts and scale before it acts.
  void PrepareFlow();
  // The window's copy of what its close handling reads.
  void SyncFlowState() { store_task_active_ = flow_->store_task_active(); }
  // Takes the downloaded pictures once they are there.
  void TakeCarouselItems();

  // The pictures' download thread writes here once, under the mutex, and
  // then posts the window a task; it holds the slot only weakly, so nothing
  // is written once the window is gone.
  struct CarouselSlot {
    std::mutex mutex;
    std::optional<std::vector<CarouselImage>> items;
  };
  std::shared_ptr<CarouselSlot> carousel_slot_ = std::make_shared<CarouselSlot>();
  Carousel carousel_;
  // In this order: the flow refers to the view and goes first; the watcher
  // reports to this window and goes before everything else.
  std::unique_ptr<CardView> card_view_;
  std::shared_ptr<InstallFlow> flow_;
  std::unique_ptr<EnvironmentCheckWatcher> env_check_watcher_;
};
