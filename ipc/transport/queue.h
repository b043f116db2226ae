// The broadcast queue in a channel's segment: writers in any processes append
// fragments; up to 32 receivers each read, at their own pace, every fragment
// written after they connected. A writer that meets an unread fragment waits
// or forces the write, disconnecting the receivers that are behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipc/transport/queue_layout.h"
#include "ipc/transport/shm.h"

namespace ipc {

class waiter;

// A fragment to write. A null `data` or a `size` of 0 marks a message in
// chunk storage: `data`, when given, then points to the 32-bit chunk id.
fragment make_fragment(std::uint32_t sender_id, std::uint32_t msg_id, std::int32_t remain, const void* data,
                       std::size_t size);

class queue {
 public:
  enum class try_result {
    pushed,
    no_receiver,
    full,  // a connected receiver has not read the slot in this epoch
    busy,  // another writer or the last reader is still busy with the slot
  };
  enum class push_result {
    written,
    dropped,  // the wait for room was quit: nothing written, counts as sent
    failed,
  };

  queue() = default;
  queue(const queue&) = delete;
  queue& operator=(const queue&) = delete;

  // Maps the queue segment of channel `channel` and initialises it when this
  // is the first process to use it.
  bool open(std::string_view channel, bool global);
  void close();
  bool valid() const { return segment_ != nullptr; }
  queue_segment* segment() const { return segment_; }

  // Takes the lowest free receiver bit; returns it, or 0 when all 32 are
  // taken. The receiver reads from the current write cursor on.
  std::uint32_t connect_receiver();
  void disconnect_receiver();
  // Drops the receiver bit that a forced write has already cleared from the
  // mask, without touching the mask: the bit may be another receiver's by now.
  void forget_receiver() {
    receiver_bit_ = 0;
    overtaken_ = false;
  }
  // Set by pop when the slot at the read cursor holds a later lap: writers
  // have overwritten fragments this receiver never read (it fell a lap
  // behind without being forced out), and its cursor would never meet a
  // commit again.
  bool overtaken() const { return overtaken_; }
  // For an overtaken receiver that still holds its bit: takes a new bit
  // before giving up the old one (slots the old one never read must not make
  // writers think the new one is behind) and reads from the write cursor on.
  // With no bit free, keeps the old one and only moves to the write cursor.
  void rejoin();
  std::uint32_t receiver_bit() const { return receiver_bit_; }
  // The bit is still set in the connection mask.
  bool holds_receiver_bit() const { return receiver_bit_ != 0 && (connections() & receiver_bit_) != 0; }
  std::uint32_t connections() const;

  // Slots written after this receiver's read cursor (0 when it has read
  // all there is).
  std::uint32_t unread_behind() const;

  bool is_sender() const { return sender_; }
  void set_sender() { sender_ = true; }

  // One attempt to append.
  try_result try_push(const fragment& message);
  // Appends even over an unread slot, disconnecting receivers that are behind.
  bool force_push(const fragment& message);
  // The next fragment for this receiver; false when there is none (or when
  // overtaken). Passes over a fragment released without naming this
  // receiver: one whose writer read the mask before this receiver joined.
  bool pop(fragment& out);

  // Appends one fragment of `size` data bytes (0 for a chunk reference).
  // Time-out 0 does not wait for receivers to read; above 0 waits on
  // `writers` for room, up to the time-out for each wait (a slot another
  // writer has claimed and not yet committed is waited out without
  // sleeping: a receiver's read is no sign of its commit). A slot that stays
  // unread is then forced once it has stayed unchanged for 200 ms: a slot
  // another writer has claimed and not yet committed looks the same, and
  // forcing it would disconnect every receiver that writer named. Wakes
  // `readers` after writing.
  push_result push(const fragment& message, std::size_t size, std::uint64_t timeout_ms, waiter& writers,
                   waiter& readers);

 private:
  // Receivers of the fragment being overwritten that never took it, known
  // from the forced write that claimed the slot before a racing write.
  struct overwrite {
    std::uint64_t own_claim;
    std::uint32_t not_read;
  };
  // The slot at the write cursor as a writer found it.
  struct slot_state {
    std::uint32_t cursor;
    std::uint64_t rc;
    bool operator==(const slot_state&) const = default;
  };
  enum class force_result {
    written,
    failed,
    moved,  // the slot no longer was as seen: nothing was disconnected
  };

  try_result claim_and_write(const fragment& message, const overwrite* forced, slot_state* seen = nullptr);
  // Forces the write; disconnects receivers only from a slot still in the
  // state `stuck` (any unread slot when null).
  force_result force(const fragment& message, const slot_state* stuck);
  bool push_or_force(const fragment& message, std::size_t size);

  shm::handle segment_handle_;
  queue_segment* segment_ = nullptr;
  std::uint32_t receiver_bit_ = 0;
  std::uint32_t read_cursor_ = 0;
  bool overtaken_ = false;
  bool sender_ = false;
};

}  // namespace ipc
