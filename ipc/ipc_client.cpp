#include "ipc/ipc_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "foundation/security_attributes.h"
#include "foundation/text_encoding.h"
#include "ipc/handler_threads.h"
#include "ipc/ipc_constants.h"
#include "ipc/ipc_receiver.h"
#include "ipc/process_facts.h"
#include "ipc/transport/channel.h"

namespace ipc {
namespace {

// Types whose readiness shows in their inited marker.
constexpr std::array kMarkerTestedTypes = {ClientType::kAppStore,    ClientType::kEmulator,
                                           ClientType::kService,     ClientType::kAssistant,
                                           ClientType::kAiAssistant, ClientType::kAiDocSeeker};

}  // namespace

IpcClient& IpcClient::Instance() {
  // Never destroyed: detached handler threads may still reach it at exit.
  static IpcClient* const instance = new IpcClient;
  return *instance;
}

IpcClient::IpcClient()
    : handler_threads_(std::make_shared<HandlerThreads>(
          kMaxHandlerThreads, HandlerQueueLimits{kMaxQueuedMessages, kMaxQueuedMessageBytes})),
      handlers_(std::make_shared<IpcMsgHandler>(*handler_threads_)),
      responders_(std::make_shared<IpcQueryResponser>(*handler_threads_)),
      quality_monitor_(std::make_shared<IpcQualityMonitor>()) {}

void IpcClient::Init(ClientType own_type) {
  std::lock_guard lock(lifecycle_mutex_);
  if (state_ != State::kNotStarted) return;
  state_ = State::kRunning;
  own_type_.store(own_type);
  stopping_.store(false);

  const bool global = RunsElevated();
  receiver_ = std::make_unique<IpcReceiver>(stopping_, *quality_monitor_,
                                            [this](std::shared_ptr<IpcPacket> packet, std::size_t wire_size) {
                                              handlers_->Dispatch(std::move(packet), wire_size);
                                            });
  receiver_->Start(GetClientTypeName(own_type), global);
  // Taken only now, so a peer that finds the marker also finds a receiver.
  // Without it (creation failed) peers that test this type find it absent.
  inited_marker_.reset(CreateMutexW(GetPermissiveSecurityAttributes(), TRUE,
                                    Utf8ToWide(GetInitedMutexName(own_type, global)).c_str()));
}

void IpcClient::Uninit() {
  std::lock_guard lock(lifecycle_mutex_);
  if (state_ == State::kStopped) return;
  state_ = State::kStopped;
  stopping_.store(true);
  // Drops the messages still waiting for a handler thread.
  handler_threads_->Stop();
  if (receiver_) {
    if (!receiver_->WaitForStop(kReceiveTaskStopTimeout)) {
      if (own_type_.load() == ClientType::kAssistant) TerminateProcess(GetCurrentProcess(), 0);
      // A task back in its loop sees stopping within one receive; one that
      // is stuck is let go rather than waited for (it would hold the process
      // at exit for good).
      receiver_->WaitForStop(std::chrono::milliseconds(kReceiveSliceMs));
    }
    receiver_.reset();
  }
  // Handlers keep plain pointers to what the process tears down next.
  handler_threads_->WaitIdle(kHandlerDrainTimeout);
  if (inited_marker_.valid()) {
    ReleaseMutex(inited_marker_.get());
    inited_marker_.reset();
  }
  quality_monitor_->SaveSendAnalysis();
  quality_monitor_->SaveRecvAnalysis();
}

std::string GetInitedMutexName(ClientType type, bool global) {
  return fmt::format(fmt::runtime(kInitedMarkerFormat), global ? kGlobalNamespacePrefix : std::string_view(),
                     GetClientTypeName(type));
}

bool IsClientInited(ClientType type, bool global) {
  if (std::find(kMarkerTestedTypes.begin(), kMarkerTestedTypes.end(), type) == kMarkerTestedTypes.end()) {
    return true;
  }
  ScopedKernelHandle marker(OpenMutexW(SYNCHRONIZE, FALSE, Utf8ToWide(GetInitedMutexName(type, global)).c_str()));
  return marker.valid();
}

bool Send(std::shared_ptr<IpcPacket> packet, std::optional<bool> global) {
  if (!packet) return false;
  const std::string name = GetClientTypeName(packet->to);
  if (name == kUnknownClientName) return false;
  IpcClient& client = IpcClient::Instance();
  if (client.stopping()) return false;
  const bool in_global = global.value_or(IsClientInited(packet->to, true));
  if (!IsClientInited(packet->to, in_global)) return false;

  channel target(name, in_global);
  const bool connected = target.connect(channel_mode::sender);
  packet->send_time_us = CurrentTimeMicroseconds();
  const std::optional<std::string> text = PacketWireText(*packet);
  if (!text) return false;
  const bool sent = connected && target.send(text->data(), text->size(), 0);
  client.quality_monitor()->CountSend({packet->from, packet->to, packet->msg_id}, sent);
  return sent;
}

}  // namespace ipc
