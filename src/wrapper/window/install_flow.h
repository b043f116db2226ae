// The install as the window runs it: the start with the user's choices, the
// custom card's options and folder, the progress of the job and of the
// store's app install on the installing card, and the end (store hand-over,
// environment check, store-exit wait). It holds the flow's state and runs
// on the window thread; the window owns it through a shared pointer, which
// the threads it starts hold only weakly.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "src/impl/install_interface.h"
#include "src/wrapper/window/install_card_view.h"
#include "src/wrapper/window/install_window_actions.h"

inline constexpr char kStartCard[] = "install_start_card";
inline constexpr char kCustomCard[] = "custom_install_card";
inline constexpr char kInstallingCard[] = "installing_card";
inline constexpr char kCompleteCard[] = "install_complete_card";

// The first version of the store that runs the environment check for the installer.
inline constexpr wchar_t kEnvCheckStoreVersion[] = L"3.0.91.0";
inline constexpr wchar_t kSdkMarkName[] = L"pckro.sdk.mark";
inline constexpr char kVirtualizationEngineName[] = "VADer";

class InstallFlow : public std::enable_shared_from_this<InstallFlow> {
 public:
  // `front_end` receives the environment check's events; it and `view`
  // outlive the flow's use on the window thread.
  InstallFlow(InstallCardView& view, IInstallNotify& front_end, InstallWindowActions actions);
  // Ends the store-exit wait early; it then posts nothing.
  ~InstallFlow();
  InstallFlow(const InstallFlow&) = delete;
  InstallFlow& operator=(const InstallFlow&) = delete;

  // Set by the window from the configuration before the start card shows.
  void set_progress_scale(double scale) { progress_scale_ = scale; }
  void set_action_verb(std::wstring verb) { action_verb_ = std::move(verb); }
  void set_display_name(std::wstring name) { display_name_ = std::move(name); }
  void set_auto_install(bool automatic) { auto_install_ = automatic; }
  void set_start_card_time(std::chrono::steady_clock::time_point shown) { start_card_shown_ = shown; }
  double progress_scale() const { return progress_scale_; }
  const std::wstring& action_verb() const { return action_verb_; }
  const std::wstring& display_name() const { return display_name_; }

  // The store carries out the app task this installer handed over.
  bool store_task_active() const { return store_task_active_; }
  void set_store_task_active(bool active) { store_task_active_ = active; }

  // Start.
  void StartInstall();
  // The toolkit reports an option's click before it toggles the option.
  void OnClickOption(InstallOption option);
  void OnClickBrowse();

  // Progress, from the posted events and app states.
  void OnInstallCtrl(const InstallEvent& event);
  void OnAppInstallCtrl(const InstallerAppInstallState& state);

  // End.
  void InstallComplete();
  // True when the result is to be discarded: only the first environment-check
  // result acts, and only when the check was requested.
  bool HandleCheckEnvironmentResult(int32_t state);
  void OnCheckEnvironmentFailed(const InstallEvent& event);
  void Finish();
  // The product was not installed before, or its version runs the check.
  bool IsInstalledVersionAtLeastEnvCheck() const;
  // The store's device-check address for the configured app.
  static std::string BuildDeviceCheckUri();

 private:
  void OnJobFailed();
  void OnAppFailed(const InstallerAppInstallState& state);
  void StartStoreExitWait();
  void ReportOptionClick(const char* card, const char* element, bool enabled);
  // The name in the store's progress lines.
  std::wstring AppProgressName(const InstallerAppInstallState& state) const;

  InstallCardView& view_;
  IInstallNotify& front_end_;
  InstallWindowActions actions_;
  double progress_scale_ = 1.0;
  std::wstring action_verb_ = L"安装";
  std::wstring display_name_ = L"MorvaleKro";
  bool auto_install_ = false;
  std::optional<std::chrono::steady_clock::time_point> start_card_shown_;
  bool store_task_active_ = false;
  bool env_result_handled_ = false;
  bool install_started_ = false;
  bool watcher_running_ = false;
  std::stop_source stop_waits_;
};
