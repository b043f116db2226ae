#include "ipc/ipc_receiver.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/logger.h"
#include "ipc/client_type.h"
#include "ipc/ipc_constants.h"
#include "ipc/process_facts.h"
#include "ipc/quality_monitor.h"
#include "ipc/transport/channel.h"

namespace ipc {

struct IpcReceiver::Task {
  Task(const std::atomic<bool>& stopping, IpcQualityMonitor& monitor, PacketSink sink,
       std::string_view channel_name, bool global)
      : stopping(stopping), monitor(monitor), sink(std::move(sink)), own_channel(channel_name, global) {}

  void Run();
  void Pause(std::chrono::milliseconds duration);
  void Ended();

  const std::atomic<bool>& stopping;
  IpcQualityMonitor& monitor;
  const PacketSink sink;
  channel own_channel;
  std::mutex mutex;
  std::condition_variable changed;  // a pause to cut short, or the task ended
  bool ended = false;
};

IpcReceiver::IpcReceiver(const std::atomic<bool>& stopping, IpcQualityMonitor& monitor, PacketSink sink)
    : stopping_(stopping), monitor_(monitor), sink_(std::move(sink)) {}

IpcReceiver::~IpcReceiver() {
  if (task_ && !WaitForStop(std::chrono::milliseconds(0))) {
    Log("the receive task has not ended; it is let go");
  }
}

void IpcReceiver::Start(std::string_view channel_name, bool global) {
  if (channel_name == kUnknownClientName || task_) return;
  auto task = std::make_shared<Task>(stopping_, monitor_, sink_, channel_name, global);
  task->own_channel.connect(channel_mode::receiver);
  try {
    std::thread([task] {
      task->Run();
      task->Ended();
    }).detach();
    task_ = std::move(task);
  } catch (const std::system_error&) {
    Log("the receive task cannot start");
  }
}

bool IpcReceiver::WaitForStop(std::chrono::milliseconds timeout) {
  if (!task_) return true;
  std::unique_lock lock(task_->mutex);
  task_->changed.notify_all();
  return task_->changed.wait_for(lock, timeout, [this] { return task_->ended; });
}

void IpcReceiver::Task::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex);
  changed.wait_for(lock, duration, [this] { return stopping.load(); });
}

void IpcReceiver::Task::Ended() {
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  changed.notify_all();
}

void IpcReceiver::Task::Run() {
  using Clock = std::chrono::steady_clock;
  while (!stopping.load()) {
    const Clock::time_point started = Clock::now();
    buffer message = own_channel.recv(kReceiveSliceMs);
    if (stopping.load()) return;
    if (message.empty()) {
      // A forced write pushed this receiver out (it fell behind): without a
      // new place it would never hear stop, pause or results again. With one
      // it reads on at once.
      if (!own_channel.holds_receiver_place() && own_channel.connect(channel_mode::receiver)) continue;
      // Nothing to read. A receive that came back at once (no place to be
      // had) is tried again only after a pause, so the task never spins.
      if (Clock::now() - started < kIdleReceivePause / 5) Pause(kIdleReceivePause);
      continue;
    }
    try {
      JsonTextError error = JsonTextError::kNone;
      std::optional<IpcPacket> packet = ReadPacket(message.data(), message.size(), &error);
      const std::size_t size = message.size();
      message.reset();
      if (error == JsonTextError::kTooDeep) {
        Log("message nested deeper than {} levels dropped ({} bytes)", kMaxJsonDepth, size);
      }
      if (!packet) continue;
      const IpcStatKey key{packet->from, packet->to, packet->msg_id};
      monitor.CountRecv(key, TransitCost(packet->send_time_us, CurrentTimeMicroseconds()));
      sink(std::make_shared<IpcPacket>(std::move(*packet)), size);
    } catch (const std::exception& error) {
      // The message is dropped; the task goes on.
      Log("received message dropped, {}", error.what());
    }
  }
}

}  // namespace ipc
