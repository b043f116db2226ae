// Which received packets the endpoint drops before dispatch: those for
// another process type, those for another process, and its own packets
// unless they ask to be handled by their sender too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "ipc/client_type.h"
#include "ipc/ipc_packet.h"

namespace ipc {

// The first filter's reason to drop the packet, asked in order; nothing
// when it passes them all.
std::optional<std::string_view> FilterReason(const IpcPacket& packet, ClientType own_type,
                                             std::uint64_t own_process_id);

// Whether this process's endpoint drops the received packet.
bool Filtered(const std::shared_ptr<IpcPacket>& packet);

}  // namespace ipc
