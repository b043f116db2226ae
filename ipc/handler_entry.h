// A registry entry of the endpoint: an id and the callable that handles it,
// for messages (a handler) and for queries (a responder).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "ipc/ipc_packet.h"

namespace ipc {

// Handles one received message; its result is not used.
using MessageHandler = std::function<bool(std::shared_ptr<IpcPacket>)>;
// Answers one query: takes the request, returns the reply.
using QueryResponder = std::function<nlohmann::json(const nlohmann::json&)>;

template <typename Handler>
struct HandlerEntry {
  std::int32_t id = 0;
  Handler handler;
};

// HandlerEntry{id, callable} picks the kind from what the callable takes.
template <typename Callable>
  requires std::is_invocable_r_v<bool, Callable, std::shared_ptr<IpcPacket>>
HandlerEntry(std::int32_t, Callable) -> HandlerEntry<MessageHandler>;
template <typename Callable>
  requires(std::is_invocable_r_v<nlohmann::json, Callable, const nlohmann::json&> &&
           !std::is_invocable_v<Callable, std::shared_ptr<IpcPacket>>)
HandlerEntry(std::int32_t, Callable) -> HandlerEntry<QueryResponder>;

}  // namespace ipc
