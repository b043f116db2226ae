// Front-ends own the install job, run it on the install thread and end it.
// `InstallWrapper` is the common base: it holds the job and the thread,
// applies pause, resume and stop from other processes, and ends the job once
// per process. `InstallSilent` is the front-end without a window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "src/impl/install_impl.h"
#include "src/impl/install_interface.h"

class InstallWrapper : public IInstallNotify {
 public:
  ~InstallWrapper() override;

  // Pause, resume or stop, when the command names this run's app id and
  // sdk-product value; ignored while no job is held.
  void OnUserInstallCtrl(const InstallCtrl& ctrl) override;

  // Runs the whole install on this front-end; returns when it is done.
  virtual void Exec() = 0;
  // Ends the job: at most once per process, over every front-end.
  virtual void Exit();

  // Set by the process entry before Exec.
  void SetJob(std::shared_ptr<InstallImpl> job);
  std::shared_ptr<InstallImpl> job() const;

  // Lets a test run the once-per-process exit again, with the exit code open
  // to changes.
  static void ResetExitForTesting();

 protected:
  // StopInstallTask through the process-wide once guard: the first caller
  // does the work, a concurrent caller waits until it is done, later callers
  // return at once. A run that throws leaves the guard unset.
  void StopInstallTaskOnce();
  // Stops the job and waits at most 3 s for it to end, the end of a running
  // download included; a job that does not end is left running on its
  // thread, which keeps it alive. When a job thread ran, the exit code is
  // frozen here.
  void StopInstallTask();

  enum class ThreadStart { kStarted, kAlreadyExited, kRefused, kNoJob };
  // Starts the install thread running the job, unless the front-end has
  // already exited, holds no job or the system refuses a thread.
  ThreadStart StartInstallThread();

  // Records that the front-end is done; a front-end that waits is woken.
  virtual void MarkFinished() { finished_.exchange(true); }

  // True once the job was told to stop by an exit.
  bool stop_requested() const { return stop_requested_; }

  std::atomic<bool> finished_{false};

 private:
  std::atomic<bool> stop_requested_{false};
  mutable std::mutex job_mutex_;
  std::shared_ptr<InstallImpl> job_;
  std::thread install_thread_;
};

class InstallSilent : public InstallWrapper {
 public:
  void OnInstallEvent(const InstallEvent& event) override { OnInstallCtrl(event); }
  void OnAppStatus(const InstallerAppInstallState& state) override { OnAppInstallCtrl(state); }
  // Acts on the job's end only: complete (report and hand-off to the store)
  // or error and cancelled (report), then wakes Exec.
  void OnInstallCtrl(const InstallEvent& event) override;
  void OnAppInstallCtrl(const InstallerAppInstallState& state) override {}
  void Exec() override;

  // Under the mutex: finished, and every waiter woken.
  void SetDone();

 protected:
  void MarkFinished() override { SetDone(); }
  // Runs the job on its thread, waits for its end or a stop, exits and, when
  // the install succeeded, creates the links.
  void RunJobToEnd();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};
