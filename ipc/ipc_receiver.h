// The endpoint's own channel and its receive task: receives on the channel
// named after the process type, reads each message as a packet, counts it
// and passes it on; takes a new place on the channel whenever a forced write
// has pushed it out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "ipc/ipc_packet.h"

namespace ipc {

class IpcQualityMonitor;

class IpcReceiver {
 public:
  // Takes each packet and the size of its text.
  using PacketSink = std::function<void(std::shared_ptr<IpcPacket>, std::size_t wire_size)>;

  // `stopping` and `monitor` must outlive the task, which may outlive the
  // receiver (the endpoint's live as long as the process).
  IpcReceiver(const std::atomic<bool>& stopping, IpcQualityMonitor& monitor, PacketSink sink);
  // Joins a task that has ended. Never waits for one that has not (held up
  // in the sink): it is let go, keeps the channel and the sink, and closes
  // the channel when it ends.
  ~IpcReceiver();
  IpcReceiver(const IpcReceiver&) = delete;
  IpcReceiver& operator=(const IpcReceiver&) = delete;

  // Connects as receiver on `channel_name` and starts the task; does nothing
  // for the name "UNKNOWN".
  void Start(std::string_view channel_name, bool global);

  // Once stopping is set: wakes a task that is pausing or waiting for a
  // message (however long its receive had left) and waits at most `timeout`
  // for it to end; true when it has ended (or never ran).
  bool WaitForStop(std::chrono::milliseconds timeout);

 private:
  // Shared by the receiver and its task.
  struct Task;

  const std::atomic<bool>& stopping_;
  IpcQualityMonitor& monitor_;
  PacketSink sink_;
  std::shared_ptr<Task> task_;
  std::thread thread_;
};

}  // namespace ipc
