// The install job's base: the lifecycle state that its notifications move
// forward (and the front-end waits on), the control state that pause, resume
// and stop set, and the one place where a job records a failure and its
// failure exit `BadExit`. A job runs on the install thread, keeps its result
// in GConfig and holds only a weak reference to its front-end, which owns it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/records/client_update_info.h"
#include "src/config/global_config.h"
#include "src/config/job_failure.h"
#include "src/impl/install_interface.h"

class InstallImpl {
 public:
  // Control states.
  enum Control : int32_t { kRun = 0, kPause = 1, kStop = 2 };

  explicit InstallImpl(std::weak_ptr<IInstallNotify> front_end);
  virtual ~InstallImpl() = default;

  InstallImpl(const InstallImpl&) = delete;
  InstallImpl& operator=(const InstallImpl&) = delete;

  // The whole job, on the install thread, once; returns its InstErrorCode.
  virtual int32_t Main() = 0;
  // Any thread, any time, also before Main starts and after it ended. Stop
  // asks and returns without waiting: the job's end says when it took effect.
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;

  // Waits until the job is complete, failed or cancelled, at most until
  // `deadline`; true when it is.
  bool WaitForFinished(std::chrono::steady_clock::time_point deadline);

  int32_t lifecycle_state() const;
  // The number of components the job sets up; 0 until it knows them. Any thread.
  size_t component_count() const { return component_count_.load(); }

  // Stand-in for tests: the installed-but-not-fully probe that BadExit asks.
  void SetInstalledButNotFullyForTesting(std::function<bool()> probe) { installed_but_not_fully_ = std::move(probe); }

 protected:
  // Notifications, on the install thread: each logs its name, moves the
  // lifecycle state and tells the front-end, the SDK host and the reporter.
  void NotifyStart();
  void NotifyInstallStart();
  // Component `index` (of `count`) is being installed.
  void NotifyInstalling(size_t index, size_t count, ComponentType type);
  void NotifyInstallEnd();
  void NotifyComplete();
  void NotifyError();
  void NotifyCancel();

  // Records a step's failure in the run's result: its code, and each detail
  // and text it gives. The one place where a job writes them.
  void RecordFailure(const JobFailure& failure);

  // The failure exit of a stage: logs `reason`, deletes the product key of a
  // failed fresh install, notifies cancel (code 102) or error and returns the
  // stored code. A failure never reads as success: when no step stored a
  // code, `code_when_unset` is stored (6, the component list is empty).
  int32_t BadExit(std::string_view reason, int32_t code_when_unset = kInstComponentsInvalid);

  // Moves the lifecycle state forward: a lower state than the current one,
  // and any change after a terminal state, are ignored; terminal states are
  // broadcast to WaitForFinished. True when the state changed.
  bool MoveLifecycleTo(int32_t state);
  // Hands the event to the front-end while it exists.
  void Deliver(const InstallEvent& event);
  // Reports `event` with the common install parameters alone.
  static void ReportWithCommonParams(const char* event);
  // Sends one app status with this run's package, source and recommend id.
  void SendStatus(const std::string& status, float percent = 0, const std::string& completed = {},
                  const std::string& total = {});

  int32_t control_state() const;
  // Sets the control state and wakes a download that waits while paused.
  void SetControlState(int32_t state);

  std::chrono::steady_clock::time_point install_start_{};

  // Guard the control state; a paused download waits on the variable.
  mutable std::mutex control_mutex_;
  std::condition_variable control_cv_;
  int32_t control_state_ = kRun;

 protected:
  void SetComponentCount(size_t count) { component_count_.store(count); }

 private:
  std::atomic<size_t> component_count_{0};
  // The code this job's own failures stored, which the run's code no longer
  // shows once the exit froze it.
  std::atomic<int32_t> failure_code_{0};
  std::weak_ptr<IInstallNotify> front_end_;
  std::function<bool()> installed_but_not_fully_;

  mutable std::mutex lifecycle_mutex_;
  std::condition_variable lifecycle_cv_;
  int32_t lifecycle_state_ = 0;
};
