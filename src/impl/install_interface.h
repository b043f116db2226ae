// The front-end interface: the install job reports its progress and result
// to its front-end through `IInstallNotify`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class InstallEventState : int32_t {
  kStart = 1,
  kRequestingComponents = 2,
  kDownloading = 3,
  kDownloaded = 4,
  kInstallStart = 5,
  kInstalling = 6,
  kInstalled = 7,
  kComplete = 8,
  kEnvCheckPassed = 9,
  kEnvCheckCancelled = 10,
  kEnvCheckTimeout = 11,
  kEnvCheckFailed = 12,
  kError = 100,
  kCancelled = 101,
};

struct InstallEvent {
  InstallEventState state = InstallEventState::kStart;
  std::optional<int32_t> component_type;
  std::optional<double> percent;
  std::optional<int64_t> count;
  std::optional<std::string> message;
};

class IInstallNotify {
 public:
  virtual ~IInstallNotify() = default;
  virtual void OnInstallEvent(const InstallEvent& event) = 0;
};
