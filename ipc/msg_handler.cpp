#include "ipc/msg_handler.h"

#include <utility>

#include "ipc/handler_threads.h"
#include "ipc/ipc_client.h"
#include "ipc/packet_filter.h"
#include "ipc/query_responser.h"

namespace ipc {

void IpcMsgHandler::Dispatch(std::shared_ptr<IpcPacket> packet, std::size_t wire_size) {
  if (!packet || Filtered(packet)) return;
  if (packet->response_channel && !packet->response_channel->empty()) {
    IpcClient::Instance().responders()->Dispatch(std::move(packet), wire_size);
    return;
  }
  const MessageHandler* handler = handlers_.Find(packet->msg_id);
  if (!handler) return;
  threads_.Launch([handler, packet = std::move(packet)] { (*handler)(packet); }, wire_size);
}

}  // namespace ipc
