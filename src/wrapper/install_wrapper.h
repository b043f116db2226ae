// Front-ends own the install job, run it on the install thread and end it
// once per process. `InstallSilent` is the front-end without a window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "install_impl.h"
#include "install_interface.h"

class InstallWrapper : public IInstallNotify {
 public:
  ~InstallWrapper() override;

  void SetJob(std::unique_ptr<InstallImpl> job) { job_ = std::move(job); }

  // Runs the whole install on this front-end; returns when it is done.
  virtual void Exec() = 0;
  // Ends the job, at most once per process over every front-end.
  virtual void Exit();

 protected:
  void StopInstallTask();

  std::atomic<bool> finished_{false};
  std::unique_ptr<InstallImpl> job_;
  std::thread install_thread_;
};

class InstallSilent : public InstallWrapper {
 public:
  void OnInstallEvent(const InstallEvent& event) override;
  void Exec() override;

 protected:
  void OnInstallCtrl(const InstallEvent& event);
  void SetDone();
  // Waits until the job has ended and ends it.
  void RunJobToEnd();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};
