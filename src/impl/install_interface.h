// The front-end interface: everything that happens off the front-end's own
// thread reaches it through `IInstallNotify`: the install job's progress and
// end, app states and control commands from other processes, and the
// environment check's verdict.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "src/impl/installer_messages.h"

// The state an `InstallEvent` carries; the same numbers are the install job's
// lifecycle states (8, 100 and 101 are terminal).
enum InstallEventState : int32_t {
  kEventStart = 1,
  kEventRequestingComponents = 2,
  kEventDownloading = 3,
  kEventDownloaded = 4,
  kEventInstallStart = 5,
  kEventInstalling = 6,
  kEventInstalled = 7,
  kEventComplete = 8,
  kEventEnvCheckPassed = 9,
  kEventEnvCheckCancelled = 10,
  kEventEnvCheckTimeout = 11,
  kEventEnvCheckFailed = 12,
  kEventError = 100,
  kEventCancelled = 101,
};

struct InstallEvent {
  int32_t state = 0;
  std::optional<int32_t> component_type;
  std::optional<double> percent;  // 0 to 100
  std::optional<int64_t> count;   // number of components, with state 6
  std::optional<std::string> message;
};

class IInstallNotify {
 public:
  virtual ~IInstallNotify() = default;

  // Delivery: called on whatever thread the news arrives.
  virtual void OnInstallEvent(const InstallEvent& event) = 0;
  virtual void OnAppStatus(const InstallerAppInstallState& state) = 0;
  virtual void OnInstallerParamsChange(const InstallerParams& params) {}
  // Handling: run where the front-end may change its state.
  virtual void OnInstallCtrl(const InstallEvent& event) = 0;
  virtual void OnAppInstallCtrl(const InstallerAppInstallState& state) = 0;
  // Pause, resume or stop from another process; callable from any thread.
  virtual void OnUserInstallCtrl(const InstallCtrl& ctrl) = 0;
  virtual void Reserved() {}

 private:
  // Registers the installer's inbound messages with the IPC endpoint; the
  // handlers keep a plain pointer to this object, so the endpoint must stop
  // before the object goes.
  void InitIpc();

  template <typename FrontEnd, typename... Args>
  friend std::shared_ptr<FrontEnd> CreateFrontEnd(Args&&... args);
};

// Makes a front-end and registers its IPC handlers only once it is fully
// constructed, so no message reaches a half-built object.
template <typename FrontEnd, typename... Args>
std::shared_ptr<FrontEnd> CreateFrontEnd(Args&&... args) {
  auto front_end = std::make_shared<FrontEnd>(std::forward<Args>(args)...);
  static_cast<IInstallNotify&>(*front_end).InitIpc();
  return front_end;
}
