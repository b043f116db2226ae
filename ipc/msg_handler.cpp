#include "ipc/msg_handler.h"

#include <utility>

#include "ipc/handler_threads.h"
#include "ipc/ipc_client.h"
#include "ipc/packet_filter.h"
#include "ipc/query_responser.h"

namespace ipc {

bool IpcMsgHandler::Register(HandlerEntry<MessageHandler> entry) {
  std::lock_guard lock(mutex_);
  const std::int32_t id = entry.id;
  return entries_.try_emplace(id, std::move(entry)).second;
}

const MessageHandler* IpcMsgHandler::Find(std::int32_t id) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  return found == entries_.end() || !found->second.handler ? nullptr : &found->second.handler;
}

void IpcMsgHandler::Dispatch(std::shared_ptr<IpcPacket> packet) {
  if (!packet || Filtered(packet)) return;
  if (packet->response_channel && !packet->response_channel->empty()) {
    IpcClient::Instance().responders()->Dispatch(std::move(packet));
    return;
  }
  const MessageHandler* handler = Find(packet->msg_id);
  if (!handler) return;
  threads_.Launch([handler, packet = std::move(packet)] { (*handler)(packet); });
}

}  // namespace ipc
