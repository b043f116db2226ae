// The install job: runs on the install thread, moves through its lifecycle
// states, tells its front-end and keeps its result code in GConfig. It holds
// only a weak reference to the front-end, which owns it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "install_interface.h"

class InstallImpl {
 public:
  explicit InstallImpl(std::weak_ptr<IInstallNotify> notify);
  virtual ~InstallImpl() = default;

  InstallImpl(const InstallImpl&) = delete;
  InstallImpl& operator=(const InstallImpl&) = delete;

  // The whole job, on the install thread; true when it succeeded.
  bool Main();
  void Stop();
  // Waits until the job has reached complete, error or cancelled.
  bool WaitForFinished(std::chrono::steady_clock::time_point deadline);

 protected:
  // The job's own steps; stores its result code in GConfig on failure.
  virtual bool Run() = 0;
  bool StopRequested() const;
  void Notify(const InstallEvent& event);

 private:
  void Finish(InstallEventState terminal);

  std::weak_ptr<IInstallNotify> notify_;
  mutable std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool stop_requested_ = false;
  bool finished_ = false;
};
