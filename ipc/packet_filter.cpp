#include "ipc/packet_filter.h"

#include <windows.h>

#include <array>

#include "ipc/ipc_client.h"

namespace ipc {
namespace {

using Filter = std::optional<std::string_view> (*)(const IpcPacket&, ClientType, std::uint64_t);

std::optional<std::string_view> OtherTarget(const IpcPacket& packet, ClientType own_type, std::uint64_t) {
  if (packet.to != own_type) return "Target client not matched.";
  return std::nullopt;
}

std::optional<std::string_view> OtherProcess(const IpcPacket& packet, ClientType, std::uint64_t own_process_id) {
  if (!packet.to_process_id || (*packet.to_process_id != 0 && *packet.to_process_id != own_process_id)) {
    return "Target pid not matched.";
  }
  return std::nullopt;
}

std::optional<std::string_view> OwnPacket(const IpcPacket& packet, ClientType, std::uint64_t own_process_id) {
  if (packet.handle_self_ipc.value_or(false)) return std::nullopt;
  if (packet.from_process_id.value_or(0) == own_process_id) return "Skip self ipc message.";
  return std::nullopt;
}

constexpr std::array<Filter, 3> kFilters = {&OtherTarget, &OtherProcess, &OwnPacket};

}  // namespace

std::optional<std::string_view> FilterReason(const IpcPacket& packet, ClientType own_type,
                                             std::uint64_t own_process_id) {
  for (const Filter filter : kFilters) {
    if (auto reason = filter(packet, own_type, own_process_id)) return reason;
  }
  return std::nullopt;
}

bool Filtered(const std::shared_ptr<IpcPacket>& packet) {
  return !packet || FilterReason(*packet, IpcClient::Instance().own_type(), GetCurrentProcessId()).has_value();
}

}  // namespace ipc
