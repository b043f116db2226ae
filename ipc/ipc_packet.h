// One message between the product's processes: sender and target type,
// message id and JSON body, with optional fields for elevation,
// self-delivery, timing, identity, process ids and a query's reply channel.
// Its JSON text is the wire format every process of the product reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/bounded_json.h"
#include "ipc/client_type.h"

namespace ipc {

struct IpcPacket {
  // The defaults a received packet starts from: an elevated sender, no
  // self-delivery, addressed to every process of its type.
  IpcPacket() = default;
  // A packet to send: elevation, time, a fresh GUID and this process's id
  // are filled in, to_process_id is 0 (any process of the type).
  IpcPacket(ClientType from, ClientType to, std::int32_t msg_id, nlohmann::json data, bool handle_self_ipc);
  // The same from this process's endpoint type.
  IpcPacket(ClientType to, std::int32_t msg_id, nlohmann::json data, bool handle_self_ipc);

  ClientType from = ClientType::kUnknown;
  ClientType to = ClientType::kUnknown;
  std::int32_t msg_id = 0;
  nlohmann::json data;
  std::optional<bool> uac = true;
  // True: a process of the target type also handles the packet it sent.
  std::optional<bool> handle_self_ipc = false;
  // Microseconds since 1970 (UTC); restamped by every send.
  std::optional<std::uint64_t> send_time_us;
  // Upper-case GUID, 8-4-4-4-12, without braces.
  std::optional<std::string> unique_id;
  std::optional<std::uint64_t> from_process_id = 0;
  // 0: any process of the target type.
  std::optional<std::uint64_t> to_process_id = 0;
  // Where the sender of a query waits for the reply; a packet with a
  // non-empty one is a query.
  std::optional<std::string> response_channel;
};

using IpcPacketPtr = std::shared_ptr<IpcPacket>;

// Writes the present fields; the object keeps its keys sorted.
void to_json(nlohmann::json& json, const IpcPacket& packet);
// Reads "from", "to", "msg_id" (numbers) and "data" (required) and every
// optional key present over the packet's current values; ignores unknown
// keys. Throws the JSON library's error on a missing key or a wrong type
// (null included).
void from_json(const nlohmann::json& json, IpcPacket& packet);

// The packet's text and its NUL as it goes to the transport; nothing when
// the body holds text that is not valid UTF-8.
std::optional<std::string> PacketWireText(const IpcPacket& packet);

// A received message read with the receipt defaults; nothing when it is not
// JSON, nests too deep (then `error`, when given, is kTooDeep) or is not a
// valid packet.
std::optional<IpcPacket> ReadPacket(const void* data, std::size_t size, JsonTextError* error = nullptr);

}  // namespace ipc
