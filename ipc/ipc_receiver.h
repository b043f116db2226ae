// The endpoint's own channel and its receive task: receives on the channel
// named after the process type, reads each message as a packet, counts it
// and passes it on; takes a new place on the channel whenever a forced write
// has pushed it out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>

#include "ipc_packet.h"

namespace ipc {

class channel;
class IpcQualityMonitor;

class IpcReceiver {
 public:
  using PacketSink = std::function<void(std::shared_ptr<IpcPacket>)>;

  IpcReceiver(const std::atomic<bool>& stopping, IpcQualityMonitor& monitor, PacketSink sink);
  // Waits for the task to end (at its next receive time-out once stopping
  // is set), then disconnects and closes the channel.
  ~IpcReceiver();
  IpcReceiver(const IpcReceiver&) = delete;
  IpcReceiver& operator=(const IpcReceiver&) = delete;

  // Connects as receiver on `channel_name` and starts the task; does nothing
  // for the name "UNKNOWN".
  void Start(std::string_view channel_name, bool global);

  // Once stopping is set: wakes a task that is pausing and waits at most
  // `timeout` for it to end; true when it has ended (or never ran).
  bool WaitForStop(std::chrono::milliseconds timeout);

 private:
  void Run();
  void Pause(std::chrono::milliseconds duration);

  const std::atomic<bool>& stopping_;
  IpcQualityMonitor& monitor_;
  PacketSink sink_;
  std::unique_ptr<channel> channel_;
  std::future<void> task_;
  std::mutex pause_mutex_;
  std::condition_variable pause_ended_;
};

}  // namespace ipc
