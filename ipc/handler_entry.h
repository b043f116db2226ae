// A registry entry of the endpoint: an id and the callable that handles it,
// for messages (a handler) and for queries (a responder), and the table that
// keeps them by id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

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

// Handlers by id. A taken id keeps its first handler; entries are never
// removed, so a handler found stays in place for the life of the table.
template <typename Handler>
class HandlerTable {
 public:
  // True when the id was new.
  bool Register(HandlerEntry<Handler> entry) {
    std::lock_guard lock(mutex_);
    const std::int32_t id = entry.id;
    return entries_.try_emplace(id, std::move(entry)).second;
  }
  // The handler of `id`; null when none.
  const Handler* Find(std::int32_t id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found == entries_.end() || !found->second.handler ? nullptr : &found->second.handler;
  }

 private:
  std::mutex mutex_;
  std::map<std::int32_t, HandlerEntry<Handler>> entries_;
};

}  // namespace ipc
