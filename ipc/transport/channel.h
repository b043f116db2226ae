// A channel: a named, many-to-many broadcast connection between the product's
// processes, the unit the IPC endpoint opens. Up to 64 bytes travel in one
// fragment; longer messages through shared chunk storage, or as a run of
// fragments when no chunk is free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "ipc/transport/buffer.h"

namespace ipc {

class conn_info;

enum class channel_mode : int { sender = 0, receiver = 1 };

class channel {
 public:
  // Opens the channel's shared objects, in the "Global" namespace when
  // `global`, else in "Local".
  channel(std::string_view name, bool global);
  // Disconnects and closes.
  ~channel();
  channel(const channel&) = delete;
  channel& operator=(const channel&) = delete;

  // A receiver takes one of the channel's 32 receiver places (false when all
  // are taken) and from then on receives what is sent after it; a receiver
  // whose place a forced write has taken gets a new one. A sender needs no
  // receiver to connect.
  bool connect(channel_mode mode);
  void disconnect();

  // Sends `size` bytes (1 byte to 1 MiB) to every connected receiver; false,
  // after a line on the standard error stream, when there is no receiver or
  // the message cannot be written. `timeout_ms` bounds each wait for room in
  // the queue; 0 never waits and forces a full queue, disconnecting the
  // receivers that are behind.
  bool send(const void* data, std::size_t size, std::uint64_t timeout_ms);

  // The next message for this receiver, as a copy of its own (a chunk is
  // let go before this returns), or an empty buffer when none arrived
  // within `timeout_ms` (for the whole call, whatever fragments were skipped
  // meanwhile), when interrupt_wait (condition.h) ended the wait, on
  // failure, or when not connected as a receiver. A receiver that finds what it had not read overwritten while
  // it kept its place (it fell a lap behind without being forced out) takes
  // a new place by itself and goes on from the messages written after that.
  buffer recv(std::uint64_t timeout_ms);

  bool global() const { return global_; }
  channel_mode mode() const { return mode_; }
  bool connected() const { return connected_; }
  // False when this connection is no receiver, or when a forced write has
  // taken its place because it fell behind: it then receives nothing more
  // until it connects again. (A receiver that took the freed bit meanwhile
  // makes the place look held.)
  bool holds_receiver_place() const;
  // The id that tags the fragments this connection writes.
  std::uint32_t connection_id() const;

 private:
  std::unique_ptr<conn_info> info_;
  bool global_;
  channel_mode mode_ = channel_mode::sender;
  bool connected_ = false;
};

}  // namespace ipc
