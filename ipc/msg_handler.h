// The endpoint's registry of message handlers, keyed by message id, and the
// routing of each received packet: filters first, queries to the responders,
// every other message to its handler on a thread of its own, or, for ids
// whose messages must take effect in the order sent, on the one strand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "ipc/handler_entry.h"
#include "ipc/ipc_packet.h"

namespace ipc {

class HandlerThreads;

class IpcMsgHandler {
 public:
  explicit IpcMsgHandler(HandlerThreads& threads) : threads_(threads) {}
  IpcMsgHandler(const IpcMsgHandler&) = delete;
  IpcMsgHandler& operator=(const IpcMsgHandler&) = delete;

  // True when the id was new; a taken id keeps its first handler. Entries
  // are never removed.
  bool Register(HandlerEntry<MessageHandler> entry) { return handlers_.Register(std::move(entry)); }
  // The same for an id whose messages run one at a time, in the order they
  // arrived, on the strand that all such ids share (a pause and the resume
  // sent right after it must not overtake each other).
  bool RegisterInOrder(HandlerEntry<MessageHandler> entry);

  // Drops a packet a filter rejects; passes a query to the endpoint's
  // responders; starts the handler of any other message id (queued while
  // the most handler threads run, counted with `wire_size`, the size of its
  // text), and drops it when none is registered.
  void Dispatch(std::shared_ptr<IpcPacket> packet, std::size_t wire_size = 0);

 private:
  bool RunsInOrder(std::int32_t id);

  HandlerThreads& threads_;
  HandlerTable<MessageHandler> handlers_;
  std::mutex in_order_mutex_;
  std::set<std::int32_t> in_order_ids_;
};

}  // namespace ipc
