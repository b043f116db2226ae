// Stand-ins for the install tests: a job whose Main is a script with the
// notifications open to it, a front-end that records what reaches it, and a
// collector of reported events.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/report/reporter.h"
#include "common/report/tests/report_collector.h"
#include "src/impl/install.h"
#include "src/impl/install_impl.h"
#include "src/impl/install_interface.h"

class ScriptedJob : public InstallImpl {
 public:
  using InstallImpl::InstallImpl;

  std::function<int32_t(ScriptedJob&)> script = [](ScriptedJob&) { return 0; };
  // When set, Stop only counts and leaves the control state alone.
  bool ignore_stop = false;
  std::atomic<int> stops{0}, pauses{0}, resumes{0};
  // Run first in each Stop and Pause, on the thread that asks.
  std::function<void()> on_stop;
  std::function<void()> on_pause;

  int32_t Main() override { return script(*this); }
  void Stop() override {
    if (on_stop) on_stop();
    ++stops;
    if (!ignore_stop) SetControlState(kStop);
  }
  void Pause() override {
    if (on_pause) on_pause();
    ++pauses;
    SetControlState(kPause);
  }
  void Resume() override {
    ++resumes;
    SetControlState(kRun);
  }

  // Blocks until Stop set the control state.
  void WaitForStop() {
    std::unique_lock lock(control_mutex_);
    control_cv_.wait(lock, [this] { return control_state_ == kStop; });
  }

  void SetComponentCountForTesting(size_t count) { SetComponentCount(count); }

  using InstallImpl::BadExit;
  using InstallImpl::control_state;
  using InstallImpl::MoveLifecycleTo;
  using InstallImpl::NotifyCancel;
  using InstallImpl::NotifyComplete;
  using InstallImpl::NotifyError;
  using InstallImpl::NotifyInstallEnd;
  using InstallImpl::NotifyInstalling;
  using InstallImpl::NotifyInstallStart;
  using InstallImpl::NotifyStart;
  using InstallImpl::RecordFailure;
};

// A fresh-install job whose stages' steps are open to the test, working on
// the component list the test gives it.
class StageJob : public Install {
 public:
  using Install::Install;

  using Install::CheckComponentCache;
  using Install::InstallStage;
  using Install::NotifyInstallStart;
  using Install::NotifyStart;
  using Install::ReleaseUnzipTool;
  using Install::SetAutoStartSwitches;
  using Install::SetPostRegistry;
  using Install::SetPreRegistry;
  using Install::SetUninstallRegistry;
  using Install::TakeOverPendingInstall;
  using Install::WaitForFileLanded;
  std::vector<data::Component>& components() { return components_; }
};

class RecordingFrontEnd : public IInstallNotify {
 public:
  void OnInstallEvent(const InstallEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  void OnAppStatus(const InstallerAppInstallState& state) override {
    std::lock_guard lock(mutex_);
    app_states_.push_back(state);
  }
  void OnInstallerParamsChange(const InstallerParams& params) override {
    std::lock_guard lock(mutex_);
    params_.push_back(params);
  }
  void OnInstallCtrl(const InstallEvent& event) override {}
  void OnAppInstallCtrl(const InstallerAppInstallState& state) override {}
  void OnUserInstallCtrl(const InstallCtrl& ctrl) override {
    std::lock_guard lock(mutex_);
    ctrls_.push_back(ctrl);
  }

  std::vector<InstallEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<InstallerAppInstallState> app_states() const {
    std::lock_guard lock(mutex_);
    return app_states_;
  }
  std::vector<InstallerParams> params() const {
    std::lock_guard lock(mutex_);
    return params_;
  }
  std::vector<InstallCtrl> ctrls() const {
    std::lock_guard lock(mutex_);
    return ctrls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<InstallEvent> events_;
  std::vector<InstallerAppInstallState> app_states_;
  std::vector<InstallerParams> params_;
  std::vector<InstallCtrl> ctrls_;
};
