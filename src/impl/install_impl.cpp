#include "install_impl.h"

#include "global_config.h"

InstallImpl::InstallImpl(std::weak_ptr<IInstallNotify> notify) : notify_(std::move(notify)) {}

bool InstallImpl::Main() {
  Notify({InstallEventState::kStart});
  const bool ok = Run();
  if (ok) {
    Finish(InstallEventState::kComplete);
  } else {
    Finish(GConfig->exit_code == kInstCancelled ? InstallEventState::kCancelled : InstallEventState::kError);
  }
  return ok;
}

void InstallImpl::Stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
}

bool InstallImpl::StopRequested() const {
  std::lock_guard lock(mutex_);
  return stop_requested_;
}

bool InstallImpl::WaitForFinished(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return finished_cv_.wait_until(lock, deadline, [this] { return finished_; });
}

void InstallImpl::Notify(const InstallEvent& event) {
  if (auto notify = notify_.lock()) notify->OnInstallEvent(event);
}

void InstallImpl::Finish(InstallEventState terminal) {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_cv_.notify_all();
  Notify({terminal});
}
