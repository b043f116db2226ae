#include "install_wrapper.h"

#include <chrono>

#include "global_config.h"
#include "install_events.h"
#include "logger.h"

namespace {

// One flag for every front-end of the process: the first caller of Exit
// does the work, a concurrent caller waits for it.
std::once_flag exit_once;

void ReportCommonAction(const char* state) {
  pellora_report::ReportParams params{{"state", state}};
  FillCommonReportParams(params);
  pellora_report::Reporter::Instance().Report("common_action", params);
}

}  // namespace

InstallWrapper::~InstallWrapper() {
  // Exit joins or lets the thread go before a front-end is destroyed.
  if (install_thread_.joinable()) install_thread_.detach();
}

void InstallWrapper::Exit() {
  std::call_once(exit_once, [this] { StopInstallTask(); });
}

void InstallWrapper::StopInstallTask() {
  finished_.exchange(true);
  if (job_) job_->Stop();
  if (!install_thread_.joinable()) return;
  if (job_ && job_->WaitForFinished(std::chrono::steady_clock::now() + std::chrono::seconds(3))) {
    Log("install_task exit, success");
    install_thread_.join();
    return;
  }
  Log("install_task exit, error_code: {}", GConfig->exit_code);
  if (GConfig->exit_code == kInstSuccess || GConfig->exit_code == kInstCancelled) {
    GConfig->exit_code = kInstExitTimeout;
    ReportError();
  }
  // The job keeps running on its own; it must outlive this front-end.
  job_.release();
  install_thread_.detach();
}

void InstallSilent::OnInstallEvent(const InstallEvent& event) { OnInstallCtrl(event); }

void InstallSilent::OnInstallCtrl(const InstallEvent& event) {
  switch (event.state) {
    case InstallEventState::kComplete:
      ReportCommonAction("complete");
      SetDone();
      break;
    case InstallEventState::kError:
    case InstallEventState::kCancelled:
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
    OnInstallEvent({InstallEventState::kComplete});
    return;
  }
  RunJobToEnd();
}

void InstallSilent::RunJobToEnd() {
  if (job_) install_thread_ = std::thread([job = job_.get()] { job->Main(); });
  else SetDone();
  {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return finished_.load(); });
  }
  Exit();
}
