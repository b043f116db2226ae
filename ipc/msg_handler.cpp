#include "ipc/msg_handler.h"

#include <utility>

#include "foundation/logger.h"
#include "ipc/handler_threads.h"
#include "ipc/ipc_client.h"
#include "ipc/packet_filter.h"
#include "ipc/query_responser.h"

namespace ipc {

bool IpcMsgHandler::RegisterInOrder(HandlerEntry<MessageHandler> entry) {
  const std::int32_t id = entry.id;
  // Held across both, so a message whose handler is found already runs in
  // order.
  std::lock_guard lock(in_order_mutex_);
  if (!handlers_.Register(std::move(entry))) return false;
  in_order_ids_.insert(id);
  return true;
}

bool IpcMsgHandler::RunsInOrder(std::int32_t id) {
  std::lock_guard lock(in_order_mutex_);
  return in_order_ids_.contains(id);
}

void IpcMsgHandler::Dispatch(std::shared_ptr<IpcPacket> packet, std::size_t wire_size) {
  if (!packet || Filtered(packet)) return;
  if (packet->response_channel && !packet->response_channel->empty()) {
    IpcClient::Instance().responders()->Dispatch(std::move(packet), wire_size);
    return;
  }
  const MessageHandler* handler = handlers_.Find(packet->msg_id);
  if (!handler) return;
  const std::int32_t msg_id = packet->msg_id;
  auto work = [handler, packet = std::move(packet)] { (*handler)(packet); };
  const bool launched = RunsInOrder(msg_id) ? threads_.LaunchInOrder(std::move(work), wire_size)
                                            : threads_.Launch(std::move(work), wire_size);
  // Refused while stopping is expected; refused for want of a thread is not.
  if (!launched && !threads_.stopped()) Log("handler thread not started, message {} dropped", msg_id);
}

}  // namespace ipc
