// The install flow over the window: the window's controls as the flow's
// view, the system's actions with the window's own parts put in, and the
// window's handlers that hand over to the flow.
#include <windows.h>
#include <shlobj.h>

#include "foundation/logger.h"
#include "src/config/global_config.h"
#include "src/events/card_ids.h"
#include "src/events/window_events.h"
#include "src/tool/store_hand_off.h"
#include "src/wrapper/install_window.h"
#include "src/wrapper/tiny_message_box.h"
#include "src/wrapper/window_services.h"

namespace {

constexpr UINT kFolderPickerFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_NEWDIALOGSTYLE;  // 0x43

}  // namespace

class InstallWindow::CardView : public InstallCardView {
 public:
  explicit CardView(InstallWindow& window) : w_(window) {}

  HWND WindowHandle() const override { return w_.GetHWND(); }
  std::string_view CurrentCard() const override { return w_.current_card_.card_id; }
  void SwitchCard(std::string_view to, bool legacy) override {
    w_.SwitchCard(w_.current_card_.card_id, to, legacy);
  }
  void SetProgressText(const std::wstring& text) override { w_.installing_precent_label_->SetText(text); }
  void SetProgressTextColor(uint32_t argb) override { w_.installing_precent_label_->SetTextColor(argb); }
  void SetProgressValue(int value) override { w_.installing_progress_->SetValue(value); }
  void LockClose(bool lock) override { w_.LockClose(lock); }
  int ShowBox(const BoxRequest& box) override {
    return static_cast<int>(ShowTinyMessageBox(w_.GetHWND(), box.card, w_.current_card_.card_id, box.title,
                                               box.content, w_.group_cfg_, box.confirm_text, box.cancel_text));
  }
  void Exit() override { w_.Exit(); }
  bool Exiting() const override { return w_.exiting(); }
  void RequestClose() override { w_.Close(1); }
  std::wstring InstallFolderText() const override { return w_.install_path_edit_->GetText(); }
  void SetInstallFolderText(const std::wstring& folder) override { w_.install_path_edit_->SetText(folder); }
  bool IsOptionSelected(InstallOption option) const override {
    switch (option) {
      case InstallOption::kStartMenuLink:
        return w_.start_menu_option_->IsSelected();
      case InstallOption::kDesktopLink:
        return w_.desktop_link_option_->IsSelected();
      case InstallOption::kAutoStart:
        return w_.auto_start_option_->IsSelected();
    }
    return false;
  }
  std::optional<std::wstring> PickFolder() override {
    BROWSEINFOW info{};
    info.hwndOwner = w_.GetHWND();
    info.lpszTitle = L"";
    info.ulFlags = kFolderPickerFlags;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (!item) return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    const bool has_path = SHGetPathFromIDListW(item, path) != FALSE;
    CoTaskMemFree(item);
    if (!has_path) return std::nullopt;
    return std::wstring(path);
  }
  TaskPoster GetTaskPoster() const override {
    return [queue = w_.GetTaskQueue()](std::function<void()> task) { return queue->Post(std::move(task)); };
  }

 private:
  InstallWindow& w_;
};

// Both here, where the view's type is complete.
InstallWindow::InstallWindow() {
  card_view_ = std::make_unique<CardView>(*this);
  flow_ = std::make_shared<InstallFlow>(*card_view_, *this, MakeFlowActions());
  if (!GConfig->carousel_images.empty()) DownloadCarouselImages();
  auto_install_ = GConfig->install_config.install_mode.has_value() && *GConfig->install_config.install_mode == 1;
  progress_scale_ = (GConfig->flags & kFlagShowProgress) ? 0.18 : 1.0;
  if (IsAppTask()) FetchAppDetail();
}

InstallWindow::~InstallWindow() = default;

InstallWindowActions InstallWindow::MakeFlowActions() {
  InstallWindowActions actions = SystemInstallWindowActions();
  actions.has_job = [this] { return job() != nullptr; };
  actions.start_install_thread = [this] {
    switch (StartInstallThread()) {
      case ThreadStart::kStarted:
        return true;
      case ThreadStart::kAlreadyExited:
        Log("install stopped before it started");
        GConfig->exit_code.SetIfSuccess(kInstCancelled);
        return false;
      case ThreadStart::kRefused:
        GConfig->exit_code.SetIfSuccess(kInstCancelled);
        Exit();
        return false;
      case ThreadStart::kNoJob:
        // The flow asks for a job before it starts one.
        return false;
    }
    return false;
  };
  actions.report_click = [](const std::string& card, const std::string& element, const ClickParams& params) {
    window_events::ReportClick(card, element, window_events::ReportParams(params.begin(), params.end()));
  };
  actions.start_env_watcher = [this](bool store_was_running, IInstallNotify& front_end) {
    env_check_watcher_ = std::make_unique<EnvironmentCheckWatcher>();
    if (!env_check_watcher_->Start(store_was_running, front_end)) Log("environment check watcher not started");
  };
  actions.stop_env_watcher = [this] { env_check_watcher_.reset(); };
  // What the window's tests stand in for goes through the window's services.
  actions.uninstall = [] { GetWindowServices().uninstall(); };
  actions.launch_store_after_install = [] { GetWindowServices().launch_market_after_install(); };
  actions.create_links = [] { GetWindowServices().create_links_after_install(); };
  actions.launch_store_install_app = [](bool show_env_check) {
    if (show_env_check) return LaunchMarketInstallApp(true);
    GetWindowServices().launch_market_install_app();
    return true;
  };
  return actions;
}

void InstallWindow::PrepareFlow() {
  flow_->set_progress_scale(progress_scale_);
  flow_->set_action_verb(action_verb_);
  flow_->set_display_name(display_name_);
  flow_->set_auto_install(auto_install_);
  if (start_card_time_ != std::chrono::steady_clock::time_point{}) flow_->set_start_card_time(start_card_time_);
}

void InstallWindow::StartInstall() {
  PrepareFlow();
  flow_->StartInstall();
  SyncFlowState();
}

void InstallWindow::OnClickButtonBrowse() { flow_->OnClickBrowse(); }

void InstallWindow::OnClickInstallOption(DuiLib::Option* option) {
  flow_->OnClickOption(option == start_menu_option_     ? InstallOption::kStartMenuLink
                       : option == desktop_link_option_ ? InstallOption::kDesktopLink
                                                        : InstallOption::kAutoStart);
}

void InstallWindow::Finish() {
  PrepareFlow();
  flow_->Finish();
}

void InstallWindow::OnInstallCtrl(const InstallEvent& event) {
  PrepareFlow();
  flow_->OnInstallCtrl(event);
  SyncFlowState();
}

void InstallWindow::OnAppInstallCtrl(const InstallerAppInstallState& state) {
  PrepareFlow();
  flow_->OnAppInstallCtrl(state);
  SyncFlowState();
}
