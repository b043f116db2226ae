// The endpoint's registry of query responders, keyed by query id, and the
// answering of received queries: each reply is sent from a thread of its
// own on the reply channel the query names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "ipc/handler_entry.h"
#include "ipc/ipc_packet.h"

namespace ipc {

class HandlerThreads;

class IpcQueryResponser {
 public:
  explicit IpcQueryResponser(HandlerThreads& threads) : threads_(threads) {}
  IpcQueryResponser(const IpcQueryResponser&) = delete;
  IpcQueryResponser& operator=(const IpcQueryResponser&) = delete;

  // True when the query id was new; a taken id keeps its first responder.
  bool Register(HandlerEntry<QueryResponder> entry) { return responders_.Register(std::move(entry)); }

  // Answers a received query (a packet that passed the filters and names a
  // reply channel) when its body is a query request with a registered id;
  // otherwise the asker runs into its time-out. `wire_size`, the size of its
  // text, counts while the reply waits for a thread.
  void Dispatch(std::shared_ptr<IpcPacket> packet, std::size_t wire_size = 0);

  // Runs the responder and sends its reply on the packet's reply channel, in
  // the namespace its "uac" names. Nothing is sent while the endpoint stops,
  // nor when the responder fails or its reply cannot be written.
  static void Reply(const QueryResponder& responder, const IpcPacket& packet, const nlohmann::json& request);

 private:
  HandlerThreads& threads_;
  HandlerTable<QueryResponder> responders_;
};

}  // namespace ipc
