// Reassembly of messages that travel as runs of 64-byte fragments: one table
// per receiving thread, keyed by the receiving connection and the message id,
// holding each message's buffer of its final size until its last fragment.
// Any process can write first fragments that announce large messages and
// never finish them, so the bytes held per connection are capped: a new
// message that would pass the cap drops the connection's oldest ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "ipc/transport/buffer.h"

namespace ipc {

// Bytes of incomplete messages one connection may hold: four messages of
// the largest size at once. Each message also counts kPartialEntryCost, so
// small ones cannot pile up by the ten thousand.
inline constexpr std::size_t kMaxPartialBytes = std::size_t{4} << 20;
inline constexpr std::size_t kPartialEntryCost = 1024;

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
    std::uint64_t started = 0;  // order of the first fragments
  };

  // The calling thread's table, made at first use and dropped with the thread.
  static recv_cache& this_thread();

  entry* find(std::uint32_t connection, std::uint32_t msg_id);
  // Starts a message of `size` bytes (at most 1 MiB); null when memory runs
  // out. Drops the connection's oldest messages while the new
  // one would take its bytes past kMaxPartialBytes. Once the table holds
  // more than 1,024 entries, also drops the connection's entries whose ids
  // lie more than 8,192 away from this one (lost fragments).
  entry* start(std::uint32_t connection, std::uint32_t msg_id, std::size_t size);
  // Hands the complete message over as a buffer and removes the entry.
  buffer finish(std::uint32_t connection, std::uint32_t msg_id);
  // Forgets every partial message of the connection.
  void forget(std::uint32_t connection);

  std::size_t size() const { return entries_.size(); }
  // What the connection's incomplete messages count against the cap.
  std::size_t held_bytes(std::uint32_t connection) const;

 private:
  using entry_map = std::unordered_map<std::uint64_t, entry>;

  struct connection_state {
    std::size_t held = 0;
    std::map<std::uint64_t, std::uint32_t> by_age;  // started -> message id
  };

  static std::uint64_t key(std::uint32_t connection, std::uint32_t msg_id) {
    return (std::uint64_t{connection} << 32) | msg_id;
  }
  static std::uint32_t connection_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }

  entry_map::iterator erase(entry_map::iterator where);

  entry_map entries_;
  std::unordered_map<std::uint32_t, connection_state> connections_;
  std::uint64_t next_start_ = 0;
};

}  // namespace ipc
