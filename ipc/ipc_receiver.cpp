#include "ipc/ipc_receiver.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/logger.h"
#include "foundation/scoped_handle.h"
#include "ipc/client_type.h"
#include "ipc/ipc_constants.h"
#include "ipc/process_facts.h"
#include "ipc/quality_monitor.h"
#include "ipc/transport/channel.h"
#include "ipc/transport/condition.h"

namespace ipc {

struct IpcReceiver::Task {
  Task(const std::atomic<bool>& stopping, IpcQualityMonitor& monitor, PacketSink sink,
       std::string_view channel_name, bool global)
      : stopping(stopping), monitor(monitor), sink(std::move(sink)), own_channel(channel_name, global) {}

  // On the task's thread, before Run: lets Wake reach the thread.
  void Started();
  void Run();
  void Pause(std::chrono::milliseconds duration);
  void Ended();
  // Cuts short a pause and the wait of a receive, in progress or next.
  void Wake();

  const std::atomic<bool>& stopping;
  IpcQualityMonitor& monitor;
  const PacketSink sink;
  channel own_channel;
  std::mutex mutex;
  std::condition_variable changed;  // a pause to cut short, or the task ended
  ScopedKernelHandle thread;        // the task's thread, to interrupt its receive
  bool ended = false;
};

IpcReceiver::IpcReceiver(const std::atomic<bool>& stopping, IpcQualityMonitor& monitor, PacketSink sink)
    : stopping_(stopping), monitor_(monitor), sink_(std::move(sink)) {}

IpcReceiver::~IpcReceiver() {
  if (!thread_.joinable()) return;
  if (WaitForStop(std::chrono::milliseconds(0))) {
    // It has ended its work and only leaves its thread.
    thread_.join();
    return;
  }
  Log("the receive task has not ended; it is let go");
  thread_.detach();
}

void IpcReceiver::Start(std::string_view channel_name, bool global) {
  if (channel_name == kUnknownClientName || task_) return;
  auto task = std::make_shared<Task>(stopping_, monitor_, sink_, channel_name, global);
  task->own_channel.connect(channel_mode::receiver);
  try {
    thread_ = std::thread([task] {
      task->Started();
      task->Run();
      task->Ended();
    });
    task_ = std::move(task);
  } catch (const std::system_error&) {
    Log("the receive task cannot start");
  }
}

bool IpcReceiver::WaitForStop(std::chrono::milliseconds timeout) {
  if (!task_) return true;
  task_->Wake();
  std::unique_lock lock(task_->mutex);
  return task_->changed.wait_for(lock, timeout, [this] { return task_->ended; });
}

void IpcReceiver::Task::Started() {
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, THREAD_SET_CONTEXT, FALSE, 0);
  std::lock_guard lock(mutex);
  thread.reset(self);
}

void IpcReceiver::Task::Wake() {
  std::lock_guard lock(mutex);
  changed.notify_all();
  // A task whose thread is not known yet has not begun its loop, which sees
  // stopping first.
  if (thread) interrupt_wait(thread.get());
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
