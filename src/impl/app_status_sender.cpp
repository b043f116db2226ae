/*
 * Turns the installer's status fields into an AppStatus record and sends it. MakeAppStatus builds
 * the record with BuildAppStatus and passes it to SendAppStatus. SendAppStatus first saves any
 * record that ToPersistedAppStatus maps, then wraps the record as JSON in one packet for the SDK
 * host.
 */
#include "src/impl/app_status_sender.h"

#include <memory>

#include "foundation/local_tables/install_states.h"
#include "ipc/ipc_client.h"

namespace {

constexpr int32_t kAppStatusMessage = 80001;

}  // namespace

void MakeAppStatus(const std::string& status, bool download_only, const std::string& sdk_product,
                   const std::string& app_id, const std::string& recommend_id, float percent,
                   const std::string& completed, const std::string& total) {
  SendAppStatus(BuildAppStatus(status, download_only, sdk_product, app_id, recommend_id, percent, completed, total));
}

void SendAppStatus(const AppStatus& status) {
  // The record is saved before it is sent. A record with no persisted form is sent without being
  // saved.
  if (const auto kept = ToPersistedAppStatus(status)) SaveInstallState(OpenInstallStatesDatabase(), *kept);
  // The SDK host may listen in either namespace: the status goes to both.
  const auto packet = std::make_shared<ipc::IpcPacket>(ipc::ClientType::kPckroSdk, kAppStatusMessage,
                                                       nlohmann::json(status), false);
  ipc::Send(packet, true);
  ipc::Send(packet, false);
}
