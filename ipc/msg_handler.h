// The endpoint's registry of message handlers, keyed by message id, and the
// routing of each received packet: filters first, queries to the responders,
// every other message to its handler on a thread of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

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
  bool Register(HandlerEntry<MessageHandler> entry);

  // Drops a packet a filter rejects; passes a query to the endpoint's
  // responders; starts the handler of any other message id (waiting while
  // the most handler threads run), and drops it when none is registered.
  void Dispatch(std::shared_ptr<IpcPacket> packet);

 private:
  // The handler, kept in place for the life of the process; null when none.
  const MessageHandler* Find(std::int32_t id);

  HandlerThreads& threads_;
  std::mutex mutex_;
  std::map<std::int32_t, HandlerEntry<MessageHandler>> entries_;
};

}  // namespace ipc
