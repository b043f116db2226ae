#include "src/wrapper/install_wrapper.h"

#include <chrono>
#include <string>
#include <system_error>

#include "foundation/logger.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "src/events/install_events.h"
#include "src/wrapper/after_install.h"

namespace {

constexpr std::chrono::seconds kJobEndWait{3};

// One guard for every front-end of the process.
struct ExitGuard {
  std::mutex mutex;
  bool done = false;
};

ExitGuard& ProcessExitGuard() {
  static ExitGuard guard;
  return guard;
}

void ReportCommonAction(const char* state) {
  pellora_report::ReportParams params{{"state", state}};
  FillCommonReportParams(params);
  pellora_report::Reporter::Instance().Report("common_action", params);
}

}  // namespace

InstallWrapper::~InstallWrapper() {
  // Exit has joined or let the thread go; this only covers a front-end that
  // never ran.
  if (install_thread_.joinable()) install_thread_.detach();
}

void InstallWrapper::SetJob(std::shared_ptr<InstallImpl> job) {
  std::lock_guard lock(job_mutex_);
  job_ = std::move(job);
}

std::shared_ptr<InstallImpl> InstallWrapper::job() const {
  std::lock_guard lock(job_mutex_);
  return job_;
}

void InstallWrapper::ResetExitForTesting() {
  std::lock_guard lock(ProcessExitGuard().mutex);
  ProcessExitGuard().done = false;
  GConfig->exit_code.ThawForTesting();
}

void InstallWrapper::Exit() { StopInstallTaskOnce(); }

void InstallWrapper::StopInstallTaskOnce() {
  ExitGuard& guard = ProcessExitGuard();
  std::lock_guard lock(guard.mutex);
  if (guard.done) return;
  StopInstallTask();
  guard.done = true;
}

void InstallWrapper::StopInstallTask() {
  stop_requested_ = true;
  MarkFinished();
  const std::shared_ptr<InstallImpl> running = job();
  if (running) running->Stop();
  if (!install_thread_.joinable()) return;
  if (running && running->WaitForFinished(std::chrono::steady_clock::now() + kJobEndWait)) {
    Log("install_task exit, success");
    install_thread_.join();
    GConfig->exit_code.Freeze();
    return;
  }
  // The job may still store a code on its way out: the code is decided here,
  // in one step with the freeze, and the process ends with it.
  int32_t code_at_exit = kInstSuccess;
  const int32_t frozen = GConfig->exit_code.Freeze([&code_at_exit](int32_t code) {
    code_at_exit = code;
    return code == kInstSuccess || code == kInstCancelled ? kInstExitTimeout : code;
  });
  Log("install_task exit, error_code: {}", code_at_exit);
  if (frozen != code_at_exit) ReportError();
  // The thread holds its own reference to the job, so the job lives until
  // the thread ends, also when this front-end is destroyed first.
  install_thread_.detach();
}

InstallWrapper::ThreadStart InstallWrapper::StartInstallThread() {
  ExitGuard& guard = ProcessExitGuard();
  std::lock_guard lock(guard.mutex);
  if (guard.done) return ThreadStart::kAlreadyExited;
  if (!job()) return ThreadStart::kNoJob;
  try {
    install_thread_ = std::thread([job = job()] { job->Main(); });
  } catch (const std::system_error& error) {
    Log("install thread not started: {}", error.what());
    return ThreadStart::kRefused;
  }
  return ThreadStart::kStarted;
}

void InstallWrapper::OnUserInstallCtrl(const InstallCtrl& ctrl) {
  const std::shared_ptr<InstallImpl> running = job();
  if (!running) return;
  if (ctrl.app_id.value_or(std::string()) != GConfig->install_config.app_id.value_or(std::string()) ||
      ctrl.source.value_or(std::string()) != GConfig->sdk_product) {
    return;
  }
  switch (ctrl.code) {
    case InstallCtrl::kResume:
      running->Resume();
      Log("[user-ctrl] resume");
      break;
    case InstallCtrl::kPause:
      running->Pause();
      Log("[user-ctrl] pause");
      break;
    case InstallCtrl::kStop:
      Exit();
      Log("[user-ctrl] stop");
      break;
    default:
      break;
  }
}

void InstallSilent::OnInstallCtrl(const InstallEvent& event) {
  switch (event.state) {
    case kEventComplete:
      ReportCommonAction("complete");
      // A run that was told to stop does not bring the store up.
      if (GConfig->install_config.pullup_type != 0 && !stop_requested()) LaunchMarketAfterInstall();
      SetDone();
      break;
    case kEventError:
    case kEventCancelled:
      ReportError();
      SetDone();
      break;
    default:
      break;
  }
}

void InstallSilent::SetDone() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  cv_.notify_all();
}

void InstallSilent::Exec() {
  ReportCommonAction("start");
  if (IsProductInstalled()) {
    OnInstallEvent({.state = kEventComplete});
    return;
  }
  RunJobToEnd();
}

void InstallSilent::RunJobToEnd() {
  const std::shared_ptr<InstallImpl> running = job();
  if (!running) {
    SetDone();
  } else {
    switch (StartInstallThread()) {
      case ThreadStart::kStarted:
        break;
      case ThreadStart::kAlreadyExited:
        // Stopped before the job began: nothing was installed.
        Log("install stopped before it started");
        GConfig->exit_code.SetIfSuccess(kInstCancelled);
        break;
      case ThreadStart::kRefused:
        running->Main();
        break;
      case ThreadStart::kNoJob: break;
    }
  }
  {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return finished_.load(); });
  }
  Exit();
  const bool succeeded =
      running && running->lifecycle_state() == kEventComplete && GConfig->exit_code.Get() == kInstSuccess;
  if (GConfig->install_action != 1 && succeeded) CreateLinksAfterInstall();
}
