// The install job's base: the lifecycle state that its notifications move
// forward (and the front-end waits on), the control state that pause, resume
// and stop set, the failure exit `BadExit`, and the wait for files to appear.
// A job runs on the install thread, keeps its result in GConfig and holds only
// a weak reference to its front-end, which owns it.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/records/client_update_info.h"
#include "kits/archive/plugin.h"
#include "src/config/global_config.h"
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
  // Any thread, any time, also before Main starts and after it ended.
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;

  // Waits until the job is complete, failed or cancelled, at most until
  // `deadline`; true when it is.
  bool WaitForFinished(std::chrono::steady_clock::time_point deadline);

  int32_t lifecycle_state() const;
  const std::vector<data::Component>& components() const { return components_; }
  const std::wstring& plugin_path() const { return plugin_path_; }

  // Stand-ins for tests: the pause between the checks of WaitForFileLanded,
  // the installed-but-not-fully probe that BadExit asks, and a look at the
  // archive plug-in's file each time it has been written, before it is
  // compared and loaded, and at each archive once its digest was checked.
  struct Seams {
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<bool()> installed_but_not_fully;
    std::function<void(const std::wstring& path)> plugin_written;
    // A component's archive whose digest was found right, before anything
    // is extracted from it.
    std::function<void(const std::wstring& path)> archive_checked;
  };
  void SetSeamsForTesting(Seams seams) { seams_ = std::move(seams); }

 protected:
  // Notifications, on the install thread: each logs its name, moves the
  // lifecycle state and tells the front-end, the SDK host and the reporter.
  void NotifyStart();
  void NotifyInstallStart();
  void NotifyInstalling(size_t index, ComponentType type);
  void NotifyInstallEnd();
  void NotifyComplete();
  void NotifyError();
  void NotifyCancel();

  // The failure exit of a stage: logs `reason`, deletes the product key of a
  // failed fresh install, notifies cancel (code 102) or error and returns the
  // stored code. A failure never reads as success: when no step stored a
  // code, `code_when_unset` is stored (6, the component list is empty).
  int32_t BadExit(std::string_view reason, int32_t code_when_unset = kInstComponentsInvalid);

  // Stores code 7 for an archive whose digest `md5` is not the listed one.
  static void StoreDigestMismatch(const data::Component& component, const std::string& md5, bool file_exists);

  // True when every path names a file-system object within about 5 s;
  // otherwise stores code 9 with the first missing file's name.
  bool WaitForFileLanded(const std::vector<std::wstring>& paths);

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

  const Seams& seams() const { return seams_; }

  int32_t control_state() const;
  // Sets the control state and wakes a download that waits while paused.
  void SetControlState(int32_t state);

  // The component list the install stage works on. A job that fetches or
  // caches the list overrides these; the base works on the list it holds.
  virtual bool RequestCompInfo() { return !components_.empty(); }
  // Drops the cached list after a run that installed from it.
  virtual void ForgetCachedComponentList() {}

  // The install stage: extraction, setup programs and registration of every
  // component in the list; 0, or the code of the failure it notified
  // (install_stage.cpp).
  int32_t InstallStage();
  // Its steps; each stores its code in GConfig and returns false on failure.
  bool ReleaseUnzipTool();
  bool InstallComps();
  bool UnzipComponent(const data::Component& component, const std::wstring& target);
  // Compares the digest of the open archive with the component list's; a
  // mismatch stores code 7.
  bool ArchiveMatchesList(HANDLE archive, const data::Component& component);
  bool CheckComponentIntegrity(const data::Component& component, const std::wstring& target);
  bool ExecuteSetup(const data::Component& component, const std::wstring& target);

  // Registration of the product (product_registration.cpp): the folders
  // before the components are set up, client type, experiment id and main
  // version after them (these two store code 4 on failure), then the
  // uninstall entry with the URL protocol and the autostart switches, whose
  // failures do not stop the install.
  bool SetPreRegistry();
  bool SetPostRegistry();
  void SetUninstallRegistry();
  void SetAutoStartSwitches();

  std::vector<data::Component> components_;
  std::chrono::steady_clock::time_point install_start_{};
  std::chrono::steady_clock::time_point component_install_start_{};
  std::chrono::steady_clock::time_point request_start_{};
  std::chrono::steady_clock::time_point component_download_start_{};

  // Guard the control state; a paused download waits on the variable.
  mutable std::mutex control_mutex_;
  std::condition_variable control_cv_;
  int32_t control_state_ = kRun;

 private:
  std::weak_ptr<IInstallNotify> front_end_;
  std::wstring plugin_path_;
  Seams seams_;
  // The archive plug-in, loaded by ReleaseUnzipTool for the install stage.
  archive::Plugin unzip_tool_;

  mutable std::mutex lifecycle_mutex_;
  std::condition_variable lifecycle_cv_;
  int32_t lifecycle_state_ = 0;
};
