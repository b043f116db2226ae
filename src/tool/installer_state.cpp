#include "src/tool/installer_state.h"

#include <memory>

#include "foundation/logger.h"
#include "ipc/ipc_client.h"

namespace {

constexpr int32_t kInstallerStateMessage = 80005;

}  // namespace

void to_json(nlohmann::json& json, const InstallerState& state) {
  json = {{"state", state.state}, {"product_id", state.product_id}};
  if (state.hwnd) json["hwnd"] = *state.hwnd;
}

std::shared_ptr<ipc::IpcPacket> BuildInstallerStatePacket(const InstallerState& state) {
  std::string text;
  try {
    text = nlohmann::json(state).dump();
  } catch (const nlohmann::json::exception& e) {
    Log("send state json dump fail, message: {}", e.what());
    return nullptr;
  }
  return std::make_shared<ipc::IpcPacket>(ipc::ClientType::kPckroSdk, kInstallerStateMessage, nlohmann::json(text),
                                          true);
}

void SendInstallerState(const std::string& state, const std::string& product_id, std::optional<int32_t> hwnd) {
  Log("send state:{}", state);
  // The host reads the body as text holding the JSON object. Text that is not
  // UTF-8 cannot be written as JSON: such a state is not sent.
  const auto packet = BuildInstallerStatePacket(InstallerState{state, product_id, hwnd});
  if (!packet) return;
  if (!ipc::Send(packet, true)) Log("send ipc to pckrosdk failed. is uac mode:true");
  if (!ipc::Send(packet, false)) Log("send ipc to pckrosdk uac failed.is uac mode:false");
}
