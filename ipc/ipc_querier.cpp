#include "ipc/ipc_querier.h"

#include <chrono>
#include <memory>
#include <thread>

#include "foundation/logger.h"
#include "ipc/ipc_client.h"
#include "ipc/ipc_constants.h"
#include "ipc/ipc_packet.h"
#include "ipc/process_facts.h"
#include "ipc/transport/channel.h"
#include "ipc/wire_text.h"

namespace ipc {
namespace {

using Clock = std::chrono::steady_clock;

// A time-out so long that the deadline would overflow never ends.
Clock::time_point DeadlineAfter(Clock::time_point start, std::uint64_t timeout_ms) {
  constexpr std::uint64_t kForever = std::uint64_t{1} << 40;  // about 35 years
  if (timeout_ms >= kForever) return Clock::time_point::max();
  return start + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

QueryResult IpcQuerier::SyncQuery(ClientType to, QueryId id, const nlohmann::json& request, std::uint64_t timeout_ms,
                                  std::optional<bool> global) {
  IpcClient& client = IpcClient::Instance();
  auto packet = std::make_shared<IpcPacket>(client.own_type(), to, kQueryMessageId,
                                            nlohmann::json(QueryRequest{id, request}), false);
  packet->response_channel = MakeResponseChannel();
  packet->uac = RunsElevated();
  if (client.stopping()) return {kQueryStopping, nullptr};

  // Listening before the query leaves means the reply cannot come too early.
  channel reply(*packet->response_channel, RunsElevated());
  // Without a place on the reply channel no answer could be heard, so the
  // question is not asked.
  if (!reply.connect(channel_mode::receiver)) return {kQuerySendFailed, nullptr};
  if (!Send(packet, global)) return {kQuerySendFailed, nullptr};

  const Clock::time_point deadline = DeadlineAfter(Clock::now(), timeout_ms);
  for (;;) {
    const Clock::time_point slice_start = Clock::now();
    buffer answer = reply.recv(kQuerySliceMs);
    if (client.stopping()) return {kQueryStopping, nullptr};
    if (answer.empty()) {
      const Clock::time_point now = Clock::now();
      if (now > deadline) return {kQueryTimedOut, nullptr};
      // A receive that failed at once still waits out its slice.
      const auto slice = std::chrono::milliseconds(kQuerySliceMs);
      if (now - slice_start < slice / 10) std::this_thread::sleep_for(slice - (now - slice_start));
      continue;
    }
    // Text that is not JSON (or nests too deep to handle safely) is no
    // answer; the wait goes on.
    JsonTextError error = JsonTextError::kNone;
    if (std::optional<nlohmann::json> parsed = ParseWireText(answer.data(), answer.size(), &error)) {
      return {kQueryReplied, std::move(*parsed)};
    }
    if (error == JsonTextError::kTooDeep) {
      Log("reply nested deeper than {} levels dropped ({} bytes)", kMaxJsonDepth, answer.size());
    }
  }
}

}  // namespace ipc
