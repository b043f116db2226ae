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

void SendInstallerState(const std::string& state, const std::string& product_id, std::optional<int32_t> hwnd) {
  Log("send state:{}", state);
  // The host reads the body as text holding the JSON object. Text that is not
  // UTF-8 cannot be written as JSON: such a state is not sent.
  std::string text;
  try {
    text = nlohmann::json(InstallerState{state, product_id, hwnd}).dump();
  } catch (const nlohmann::json::exception& e) {
    Log("send state json dump fail, message: {}", e.what());
    return;
  }
  const auto packet =
      std::make_shared<ipc::IpcPacket>(ipc::ClientType::kPckroSdk, kInstallerStateMessage, nlohmann::json(text), true);
  if (!ipc::Send(packet, true)) Log("send ipc to pckrosdk failed. is uac mode:true");
  if (!ipc::Send(packet, false)) Log("send ipc to pckrosdk uac failed.is uac mode:false");
}
