#include "ipc/query_responser.h"

#include <optional>
#include <string>
#include <utility>

#include "foundation/caught_error.h"
#include "foundation/logger.h"
#include "ipc/handler_threads.h"
#include "ipc/ipc_client.h"
#include "ipc/query_types.h"
#include "ipc/transport/channel.h"
#include "ipc/wire_text.h"

namespace ipc {

void IpcQueryResponser::Dispatch(std::shared_ptr<IpcPacket> packet, std::size_t wire_size) {
  if (!packet || !packet->response_channel || packet->response_channel->empty()) return;
  QueryRequest request;
  try {
    from_json(packet->data, request);
  } catch (const nlohmann::json::exception&) {
    return;
  }
  const QueryResponder* responder = responders_.Find(request.query_id);
  if (!responder) return;
  const std::int32_t msg_id = packet->msg_id;
  const bool launched = threads_.Launch([responder, packet = std::move(packet), data = std::move(request.data)] {
    Reply(*responder, *packet, data);
  }, wire_size);
  // The asker runs into its time-out; the log says why.
  if (!launched && !threads_.stopped()) {
    Log("handler thread not started, message {} dropped (query {})", msg_id, request.query_id);
  }
}

void IpcQueryResponser::Reply(const QueryResponder& responder, const IpcPacket& packet,
                              const nlohmann::json& request) {
  if (!packet.response_channel || packet.response_channel->empty()) return;
  channel answer(*packet.response_channel, packet.uac.value_or(true));
  answer.connect(channel_mode::sender);
  if (IpcClient::Instance().stopping()) return;
  std::optional<std::string> text;
  try {
    text = ToWireText(responder(request));
  } catch (...) {
    // A failing responder sends nothing; the asker runs into its time-out.
    Log("query responder failed, {}", CaughtErrorText());
    return;
  }
  if (text) answer.send(text->data(), text->size(), 0);
}

}  // namespace ipc
