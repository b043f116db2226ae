// Layout of a channel's queue segment: the connection mask, the write cursor,
// the epoch and 256 slots of 96 bytes, each holding one 64-byte fragment and
// its read and commit counters. Shared with every process of the product, so
// every offset and size is fixed here and checked at compile time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ipc/transport/backoff.h"

namespace ipc {

inline constexpr std::size_t kFragmentDataSize = 64;
inline constexpr std::uint32_t kQueueSlotCount = 256;
inline constexpr std::size_t kQueueSegmentSize = 24832;
inline constexpr std::uint32_t kMaxReceivers = 32;

// One fragment of a message as it travels through a slot.
struct fragment {
  std::uint32_t sender_id;  // connection id of the writer
  std::uint32_t msg_id;
  // Bytes of the message that follow this fragment; 0 or less marks the last
  // fragment, whose length is remain + 64.
  std::int32_t remain;
  // 1 when the message lies in chunk storage; the first 4 data bytes then
  // hold the chunk id (signed 32-bit).
  std::uint8_t storage;
  std::uint8_t padding[3];
  std::uint8_t data[kFragmentDataSize];
};

struct queue_slot {
  fragment message;
  // Bits 0-31: receivers that still have to read the slot; bits 32-55: a
  // count raised at every write and read (24 bits, wrapping); bits 56-63: top
  // byte of the epoch in which the slot was last written.
  std::uint64_t rc;
  // 0 never written; ~c (c the 32-bit write cursor, zero-extended) once the
  // fragment of cursor c is complete; c + 256 once every receiver read it.
  std::uint64_t commit;
};

struct queue_segment {
  std::uint32_t connections;  // bit i set while receiver i is connected
  spin_lock init_lock;
  std::uint8_t constructed;
  std::uint8_t reserved0[55];
  std::uint32_t write_cursor;  // slots taken so far; slot = cursor % 256
  std::uint8_t reserved1[60];
  std::uint64_t epoch;  // a multiple of 2^56; rises at every forced write
  std::uint8_t reserved2[56];
  queue_slot slots[kQueueSlotCount];
  std::uint8_t reserved3[64];
};

static_assert(std::is_standard_layout_v<fragment> && std::is_standard_layout_v<queue_slot> &&
              std::is_standard_layout_v<queue_segment>);
static_assert(offsetof(fragment, sender_id) == 0);
static_assert(offsetof(fragment, msg_id) == 4);
static_assert(offsetof(fragment, remain) == 8);
static_assert(offsetof(fragment, storage) == 12);
static_assert(offsetof(fragment, padding) == 13);
static_assert(offsetof(fragment, data) == 16);
static_assert(sizeof(fragment) == 80);
static_assert(offsetof(queue_slot, message) == 0);
static_assert(offsetof(queue_slot, rc) == 80);
static_assert(offsetof(queue_slot, commit) == 88);
static_assert(sizeof(queue_slot) == 96);
static_assert(offsetof(queue_segment, connections) == 0);
static_assert(offsetof(queue_segment, init_lock) == 4);
static_assert(offsetof(queue_segment, constructed) == 8);
static_assert(offsetof(queue_segment, reserved0) == 9);
static_assert(offsetof(queue_segment, write_cursor) == 64);
static_assert(offsetof(queue_segment, reserved1) == 68);
static_assert(offsetof(queue_segment, epoch) == 128);
static_assert(offsetof(queue_segment, reserved2) == 136);
static_assert(offsetof(queue_segment, slots) == 192);
static_assert(offsetof(queue_segment, reserved3) == 24768);
static_assert(sizeof(queue_segment) == kQueueSegmentSize);

// The shared fields are reached through atomic_ref; a lock would not work
// across processes.
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint8_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint64_t>::required_alignment == 8);
static_assert(offsetof(queue_segment, epoch) % 8 == 0 && offsetof(queue_segment, slots) % 8 == 0 &&
              offsetof(queue_slot, rc) % 8 == 0 && sizeof(queue_slot) % 8 == 0);

}  // namespace ipc
