#include "src/impl/installer_message_handlers.h"

#include <chrono>
#include <exception>

#include "foundation/logger.h"
#include "ipc/ipc_client.h"
#include "ipc/query_types.h"
#include "src/config/global_config.h"

std::atomic<int64_t> EnvCheckHeartbeatTime{0};

namespace installer_messages {

bool HandleAppState(IInstallNotify& front_end, const nlohmann::json& data) {
  try {
    front_end.OnAppStatus(data.get<InstallerAppInstallState>());
    return true;
  } catch (const std::exception& error) {
    Log("Json parse error, please check InstallerAppInstallState, {}", error.what());
    return false;
  }
}

bool HandleInstallCtrl(IInstallNotify& front_end, const nlohmann::json& data) {
  try {
    front_end.OnUserInstallCtrl(data.get<InstallCtrl>());
    return true;
  } catch (const std::exception& error) {
    Log("Json parse error, please check InstallCtrl, {}", error.what());
    return false;
  }
}

bool HandleInstallerParams(IInstallNotify& front_end, const nlohmann::json& data) {
  try {
    Log("InstallParamsChange: {}", data.dump());
    front_end.OnInstallerParamsChange(data.get<InstallerParams>());
    return true;
  } catch (const std::exception& error) {
    Log("Json parse error, please check InstallerParams, {}", error.what());
    return false;
  }
}

bool HandleCheckEnvironmentResult(IInstallNotify& front_end, const nlohmann::json& data) {
  try {
    Log("check envrionment: {}", data.dump());
    const auto message = data.get<CheckEnvironmentResultMessage>();
    switch (message.result) {
      case CheckEnvironmentResultMessage::kHeartbeat:
        EnvCheckHeartbeatTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
        break;
      case CheckEnvironmentResultMessage::kCancelled:
        front_end.OnInstallEvent({.state = kEventEnvCheckCancelled});
        break;
      case CheckEnvironmentResultMessage::kPassed:
        front_end.OnInstallEvent({.state = kEventEnvCheckPassed});
        break;
      case CheckEnvironmentResultMessage::kFailed:
        front_end.OnInstallEvent({.state = kEventEnvCheckFailed, .message = message.msg});
        break;
      default:
        break;
    }
    return true;
  } catch (const std::exception& error) {
    Log("Json parse error, please check CheckEnvironmentResultMessage, {}", error.what());
    return false;
  }
}

nlohmann::json RespondStopDownload(IInstallNotify& front_end, const nlohmann::json& request) {
  // Nothing may escape onto the reply thread: a malformed request from
  // another process stops nothing and must not end this one.
  try {
    if (request.get<QueryStopDownload>().channel_id == GConfig->install_config.channel_id) {
      front_end.OnUserInstallCtrl({.code = InstallCtrl::kStop,
                                   .app_id = GConfig->install_config.app_id.value_or(std::string()),
                                   .source = GConfig->sdk_product});
    }
  } catch (const std::exception& error) {
    Log("stop-download query refused, {}", error.what());
  }
  return nullptr;
}

}  // namespace installer_messages

void IInstallNotify::InitIpc() {
  using namespace installer_messages;
  ipc::IpcClient& client = ipc::IpcClient::Instance();
  IInstallNotify* self = this;
  const auto handle = [self](bool (*handler)(IInstallNotify&, const nlohmann::json&)) {
    return [self, handler](std::shared_ptr<ipc::IpcPacket> packet) { return handler(*self, packet->data); };
  };
  client.handlers()->Register({kAppStateMessage, handle(HandleAppState)});
  // A pause and the resume sent right after it take effect in that order.
  client.handlers()->RegisterInOrder({kInstallCtrlMessage, handle(HandleInstallCtrl)});
  if (GConfig->install_action == 1) {
    client.responders()->Register(ipc::HandlerEntry<ipc::QueryResponder>{
        kStopDownloadQuery, [self](const nlohmann::json& request) { return RespondStopDownload(*self, request); }});
  }
  client.handlers()->Register({kInstallerParamsMessage, handle(HandleInstallerParams)});
  client.handlers()->Register({kCheckEnvironmentResultMessage, handle(HandleCheckEnvironmentResult)});
}
