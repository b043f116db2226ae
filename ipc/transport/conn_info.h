// The process-local side of one open channel: its name, its connection id
// (which tags the fragments it writes), the three waiters, the message-id
// counter and the queue view, all opened on the channel's shared objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ipc/transport/queue.h"
#include "ipc/transport/shm.h"
#include "ipc/transport/waiter.h"

namespace ipc {

class conn_info {
 public:
  // Opens every shared object of channel `name`. When the queue segment
  // cannot be mapped the channel can neither connect, send nor receive; the
  // other objects are opened whatever their outcome.
  conn_info(std::string_view name, bool global);
  ~conn_info();
  conn_info(const conn_info&) = delete;
  conn_info& operator=(const conn_info&) = delete;

  const std::string& name() const { return name_; }
  std::uint32_t id() const { return id_; }

  waiter& connection_waiter() { return connection_waiter_; }
  waiter& writer_waiter() { return writer_waiter_; }
  waiter& reader_waiter() { return reader_waiter_; }

  // The channel's next-message-id counter; null when not mapped.
  std::uint32_t* message_ids() const { return static_cast<std::uint32_t*>(message_ids_.get()); }
  // Null when the queue segment could not be mapped.
  queue* queue_of() { return queue_.valid() ? &queue_ : nullptr; }

  // Gives up the receiver bit, if any, and ends this process's waits on the
  // channel.
  void disconnect();
  // Lets waits run again once the connection is a receiver anew.
  void resume_waiting();

 private:
  std::string name_;
  std::uint32_t id_ = 0;
  waiter connection_waiter_;
  waiter writer_waiter_;
  waiter reader_waiter_;
  shm::handle message_ids_;
  queue queue_;
};

}  // namespace ipc
