#include "ipc/ipc_packet.h"

#include <windows.h>

#include <string_view>
#include <utility>

#include "foundation/text_encoding.h"
#include "ipc/ipc_client.h"
#include "ipc/process_facts.h"
#include "ipc/wire_text.h"

namespace ipc {
namespace {

using nlohmann::json;

const json& Number(const json& object, std::string_view key) {
  const json& value = object.at(key);
  if (!value.is_number()) {
    throw json::type_error::create(302, "\"" + std::string(key) + "\" must be a number, but is " +
                                            std::string(value.type_name()), &value);
  }
  return value;
}

// Optional keys: absent leaves the current value; present must have the
// key's kind.
void ReadNumber(const json& object, std::string_view key, std::optional<std::uint64_t>& field) {
  if (object.contains(key)) field = Number(object, key).get<std::uint64_t>();
}

template <typename Value>
void ReadTyped(const json& object, std::string_view key, std::optional<Value>& field) {
  if (object.contains(key)) field = object.at(key).get<Value>();
}

}  // namespace

IpcPacket::IpcPacket(ClientType from, ClientType to, std::int32_t msg_id, nlohmann::json data, bool handle_self_ipc)
    : from(from),
      to(to),
      msg_id(msg_id),
      data(std::move(data)),
      uac(RunsElevated()),
      handle_self_ipc(handle_self_ipc),
      send_time_us(CurrentTimeMicroseconds()),
      unique_id(CreateGuidString()),
      from_process_id(GetCurrentProcessId()),
      to_process_id(0) {}

IpcPacket::IpcPacket(ClientType to, std::int32_t msg_id, nlohmann::json data, bool handle_self_ipc)
    : IpcPacket(IpcClient::Instance().own_type(), to, msg_id, std::move(data), handle_self_ipc) {}

void to_json(nlohmann::json& json, const IpcPacket& packet) {
  json = nlohmann::json::object();
  json["from"] = static_cast<std::int32_t>(packet.from);
  json["to"] = static_cast<std::int32_t>(packet.to);
  json["msg_id"] = packet.msg_id;
  json["data"] = packet.data;
  if (packet.uac) json["uac"] = *packet.uac;
  if (packet.handle_self_ipc) json["handle_self_ipc"] = *packet.handle_self_ipc;
  if (packet.send_time_us) json["send_time_us"] = *packet.send_time_us;
  if (packet.unique_id) json["unique_id"] = *packet.unique_id;
  if (packet.from_process_id) json["from_process_id"] = *packet.from_process_id;
  if (packet.to_process_id) json["to_process_id"] = *packet.to_process_id;
  if (packet.response_channel) json["response_channel"] = *packet.response_channel;
}

void from_json(const nlohmann::json& json, IpcPacket& packet) {
  packet.from = static_cast<ClientType>(Number(json, "from").get<std::int32_t>());
  packet.to = static_cast<ClientType>(Number(json, "to").get<std::int32_t>());
  packet.msg_id = Number(json, "msg_id").get<std::int32_t>();
  packet.data = json.at("data");
  ReadTyped(json, "uac", packet.uac);
  ReadTyped(json, "handle_self_ipc", packet.handle_self_ipc);
  ReadNumber(json, "send_time_us", packet.send_time_us);
  ReadTyped(json, "unique_id", packet.unique_id);
  ReadNumber(json, "from_process_id", packet.from_process_id);
  ReadNumber(json, "to_process_id", packet.to_process_id);
  ReadTyped(json, "response_channel", packet.response_channel);
}

std::optional<std::string> PacketWireText(const IpcPacket& packet) { return ToWireText(nlohmann::json(packet)); }

std::optional<IpcPacket> ReadPacket(const void* data, std::size_t size, JsonTextError* error) {
  std::optional<nlohmann::json> json = ParseWireText(data, size, error);
  if (!json) return std::nullopt;
  try {
    IpcPacket packet;
    from_json(*json, packet);
    return packet;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace ipc
