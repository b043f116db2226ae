// What the installer does with each inbound message: read the body into its
// record and call the front-end. Every error of reading or applying a body is
// caught here, logged as "Json parse error, please check <record>, <error>"
// and the message dropped; the IPC registration calls these.
#pragma once

#include <atomic>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "src/impl/install_interface.h"

// Steady-clock time in nanoseconds of the store's last environment-check
// heartbeat; 0 until the first. Read by the environment-check watcher.
extern std::atomic<int64_t> EnvCheckHeartbeatTime;

namespace installer_messages {

// Message ids the installer handles, and the query it answers when it only
// downloads.
inline constexpr int32_t kAppStateMessage = 50001;
inline constexpr int32_t kInstallCtrlMessage = 50002;
inline constexpr int32_t kInstallerParamsMessage = 50004;
inline constexpr int32_t kCheckEnvironmentResultMessage = 50005;
inline constexpr int32_t kStopDownloadQuery = 50001;

// Each returns true when the body was read and the front-end called.
bool HandleAppState(IInstallNotify& front_end, const nlohmann::json& data);
bool HandleInstallCtrl(IInstallNotify& front_end, const nlohmann::json& data);
bool HandleInstallerParams(IInstallNotify& front_end, const nlohmann::json& data);
bool HandleCheckEnvironmentResult(IInstallNotify& front_end, const nlohmann::json& data);

// Another installer asks this download-only one to stop: it does when the
// request's channel matches the configured one (both absent, or equal). The
// reply is always null.
nlohmann::json RespondStopDownload(IInstallNotify& front_end, const nlohmann::json& request);

}  // namespace installer_messages
