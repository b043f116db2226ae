// Reassembly of messages that travel as runs of 64-byte fragments: one table
// per receiving thread, keyed by the receiving connection and the message id,
// holding each message's buffer of its final size until its last fragment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "transport/buffer.h"

namespace ipc {

class recv_cache {
 public:
  struct entry {
    entry() = default;
    entry(const entry&) = delete;
    entry& operator=(const entry&) = delete;
    entry(entry&& other) noexcept;
    entry& operator=(entry&& other) noexcept;
    ~entry();

    std::uint8_t* data = nullptr;  // from std::malloc, size bytes
    std::size_t size = 0;
    std::size_t filled = 0;
  };

  // The calling thread's table, made at first use and dropped with the thread.
  static recv_cache& this_thread();

  entry* find(std::uint32_t connection, std::uint32_t msg_id);
  // Starts a message of `size` bytes; null when memory runs out. Once the
  // table holds more than 1,024 entries, drops the connection's entries
  // whose ids lie more than 8,192 away from this one (lost fragments).
  entry* start(std::uint32_t connection, std::uint32_t msg_id, std::size_t size);
  // Hands the complete message over as a buffer and removes the entry.
  buffer finish(std::uint32_t connection, std::uint32_t msg_id);
  // Forgets every partial message of the connection.
  void forget(std::uint32_t connection);

  std::size_t size() const { return entries_.size(); }

 private:
  static std::uint64_t key(std::uint32_t connection, std::uint32_t msg_id) {
    return (std::uint64_t{connection} << 32) | msg_id;
  }

  std::unordered_map<std::uint64_t, entry> entries_;
};

}  // namespace ipc
