#include "ipc_receiver.h"

#include <exception>
#include <string>

#include "client_type.h"
#include "ipc_constants.h"
#include "logger.h"
#include "process_facts.h"
#include "quality_monitor.h"
#include "transport/channel.h"

namespace ipc {

IpcReceiver::IpcReceiver(const std::atomic<bool>& stopping, IpcQualityMonitor& monitor, PacketSink sink)
    : stopping_(stopping), monitor_(monitor), sink_(std::move(sink)) {}

IpcReceiver::~IpcReceiver() {
  if (task_.valid()) task_.wait();
  channel_.reset();
}

void IpcReceiver::Start(std::string_view channel_name, bool global) {
  if (channel_name == kUnknownClientName) return;
  channel_ = std::make_unique<channel>(channel_name, global);
  channel_->connect(channel_mode::receiver);
  task_ = std::async(std::launch::async, [this] { Run(); });
}

bool IpcReceiver::WaitForStop(std::chrono::milliseconds timeout) {
  if (!task_.valid()) return true;
  {
    std::lock_guard lock(pause_mutex_);
  }
  pause_ended_.notify_all();
  return task_.wait_for(timeout) == std::future_status::ready;
}

void IpcReceiver::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(pause_mutex_);
  pause_ended_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

void IpcReceiver::Run() {
  using Clock = std::chrono::steady_clock;
  while (!stopping_.load()) {
    const Clock::time_point started = Clock::now();
    buffer message = channel_->recv(kReceiveSliceMs);
    if (stopping_.load()) return;
    if (message.empty()) {
      // A forced write pushed this receiver out (it fell behind): without a
      // new place it would never hear stop, pause or results again.
      if (!channel_->holds_receiver_place()) channel_->connect(channel_mode::receiver);
      if (Clock::now() - started < kIdleReceivePause / 5) Pause(kIdleReceivePause);
      continue;
    }
    try {
      JsonTextError error = JsonTextError::kNone;
      std::optional<IpcPacket> packet = ReadPacket(message.data(), message.size(), &error);
      const std::size_t size = message.size();
      message.reset();  // a message read in place holds its chunk until then
      if (error == JsonTextError::kTooDeep) {
        Log("message nested deeper than {} levels dropped ({} bytes)", kMaxJsonDepth, size);
      }
      if (!packet) continue;
      const IpcStatKey key{packet->from, packet->to, packet->msg_id};
      monitor_.CountRecv(key, TransitCost(packet->send_time_us, CurrentTimeMicroseconds()));
      sink_(std::make_shared<IpcPacket>(std::move(*packet)));
    } catch (const std::exception&) {
      // The message is dropped; the task goes on.
    }
  }
}

}  // namespace ipc
