// Asking a process of another type a question and waiting a bounded time for
// its answer: the query goes out as a packet naming a reply channel that
// exists only for this query, and the answer comes back on that channel.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "ipc/client_type.h"
#include "ipc/query_types.h"

namespace ipc {

class IpcQuerier {
 public:
  // Starts the query on a task of its own and returns at once. The future
  // holds the reply (a null reply is a value), or nothing after a failed
  // send, a time-out, shutdown, or a reply or request the JSON library
  // cannot convert. `global` picks the target's namespace as ipc::Send does.
  template <typename Resp = nlohmann::json, typename Req = nlohmann::json>
  static std::future<std::optional<Resp>> Query(ClientType to, QueryId id, Req request, std::uint64_t timeout_ms,
                                                std::optional<bool> global = std::nullopt) {
    auto task = [=, request = std::move(request)]() -> std::optional<Resp> {
      try {
        const nlohmann::json body = request;
        QueryResult result = SyncQuery(to, id, body, timeout_ms, global);
        if (result.code != kQueryReplied) return std::nullopt;
        if constexpr (std::is_same_v<Resp, nlohmann::json>) {
          return std::move(result.reply);
        } else {
          return result.reply.template get<Resp>();
        }
      } catch (const nlohmann::json::exception&) {
        return std::nullopt;
      }
    };
    try {
      return std::async(std::launch::async, std::move(task));
    } catch (const std::system_error&) {
      std::promise<std::optional<Resp>> failed;
      failed.set_value(std::nullopt);
      return failed.get_future();
    }
  }

  // The query itself, on the calling thread: sends it, then waits in
  // 1000 ms slices until a reply comes, the first slice that ends after
  // `timeout_ms` (a time-out of 0 still waits one slice), or shutdown.
  static QueryResult SyncQuery(ClientType to, QueryId id, const nlohmann::json& request, std::uint64_t timeout_ms,
                               std::optional<bool> global = std::nullopt);
};

}  // namespace ipc
