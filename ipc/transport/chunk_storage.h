// Shared chunk storage for messages longer than one fragment: one segment per
// chunk size, shared by every channel and process, with a free list of 32
// chunks. A sender copies the message into a chunk once; each receiver copies
// it out and releases it; the last release puts the chunk back on the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ipc/transport/backoff.h"

namespace ipc {

inline constexpr std::uint8_t kChunkCount = 32;
// Largest message the transport carries; sizes read from shared memory above
// it are taken as damage and never followed.
inline constexpr std::size_t kMaxMessageSize = std::size_t{1} << 20;

// Head of a chunk-storage segment; the chunks follow it.
struct chunk_storage_header {
  std::uint8_t next[kChunkCount];  // next[i]: the chunk id after free chunk i
  std::uint8_t head;               // first free chunk id; 32 when none is free
  std::uint8_t prepared;           // 0 until the free list has been built
  std::uint8_t padding[2];
  spin_lock lock;  // guards next, head and prepared
};
static_assert(std::is_standard_layout_v<chunk_storage_header>);
static_assert(offsetof(chunk_storage_header, next) == 0);
static_assert(offsetof(chunk_storage_header, head) == 32);
static_assert(offsetof(chunk_storage_header, prepared) == 33);
static_assert(offsetof(chunk_storage_header, padding) == 34);
static_assert(offsetof(chunk_storage_header, lock) == 36);
static_assert(sizeof(chunk_storage_header) == 40);

// Head of one chunk; the message bytes follow it.
struct chunk_header {
  std::uint32_t receivers;  // receivers that still hold the chunk
  std::uint32_t padding;
};
static_assert(offsetof(chunk_header, receivers) == 0);
static_assert(sizeof(chunk_header) == 8);

// Chunk size for a message of `message_size` bytes: the payload (chunk size
// minus 8) always holds the message.
constexpr std::size_t chunk_size_for(std::size_t message_size) {
  return (message_size + 7) / 1024 * 1024 + 1024;
}
static_assert(chunk_size_for(65) == 1024 && chunk_size_for(1016) == 1024 && chunk_size_for(1017) == 2048 &&
              chunk_size_for(2040) == 2048 && chunk_size_for(2041) == 3072);

constexpr std::size_t chunk_storage_size(std::size_t chunk_size) {
  return kChunkCount * chunk_size + sizeof(chunk_storage_header);
}

struct storage_chunk {
  std::int32_t id = -1;
  void* payload = nullptr;  // null when no chunk was taken
};

// Takes a free chunk of the storage for `size` bytes and marks `receivers` as
// its holders.
storage_chunk acquire_storage(std::size_t size, std::uint32_t receivers);

// Payload of chunk `id` of the storage for `size` bytes; null when the id or
// size is out of range or the chunk lies beyond the mapped storage.
void* find_storage(std::int32_t id, std::size_t size);

// What a receiver needs to release the chunk of a message it took.
struct recycle_record {
  std::int32_t id;
  std::uint32_t connections;   // connection mask when the message was received
  std::uint32_t receiver_bit;  // the receiving connection's bit
};

// A receiver is done with the chunk: drops its bit (and those of receivers
// that disconnected since) and frees the chunk when no holder is left.
void recycle_storage(const recycle_record& record, std::size_t size);

// A send that took a chunk and then failed gives it back unused.
void give_back_storage(std::int32_t id, std::size_t size);

// A forced write overwrites the fragment that names the chunk: the receivers
// in `not_read` never took it and those outside `connections` are gone, so
// neither will release it; it is freed now unless a receiver that took the
// fragment still holds it (that one frees it when it lets go).
void release_overwritten_storage(std::int32_t id, std::size_t size, std::uint32_t not_read,
                                 std::uint32_t connections);

}  // namespace ipc
