#include "ipc/transport/queue.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>

#include "ipc/transport/chunk_storage.h"
#include "ipc/transport/object_names.h"
#include "ipc/transport/transport_output.h"
#include "ipc/transport/waiter.h"

namespace ipc {
namespace {

constexpr std::uint64_t kEpochStep = std::uint64_t{1} << 56;
constexpr std::uint64_t kEpochMask = ~std::uint64_t{0} << 56;
constexpr std::uint64_t kCountMask = 0xFFFFFF;
constexpr std::uint32_t kTriesBeforeWaiting = 32;
// How long the slot a writer needs must stay as the writer found it (unread,
// or taken by another writer that has not committed) before the writer
// forces it: a claimed slot can look unread, and a writer can be held up
// between its claim and its commit.
constexpr auto kBusySlotPatience = std::chrono::milliseconds(200);
// However the slot keeps changing, a writer forces after this long.
constexpr auto kLongestWaitBeforeForcing = std::chrono::milliseconds(1000);

using atomic64 = std::atomic_ref<std::uint64_t>;
using atomic32 = std::atomic_ref<std::uint32_t>;

std::uint32_t unread_by(std::uint64_t rc) { return static_cast<std::uint32_t>(rc); }
bool same_epoch(std::uint64_t rc, std::uint64_t epoch) { return (rc & kEpochMask) == (epoch & kEpochMask); }

// The read counter of a slot written in `epoch` for the receivers `cc`.
std::uint64_t written_rc(std::uint64_t previous, std::uint64_t epoch, std::uint32_t cc) {
  return (epoch & kEpochMask) | ((((previous >> 32) + 1) & kCountMask) << 32) | cc;
}

// The read counter after receiver `bit` has read the slot.
std::uint64_t read_rc(std::uint64_t previous, std::uint32_t bit) {
  return (previous & kEpochMask) | ((((previous >> 32) + 1) & kCountMask) << 32) | (unread_by(previous) & ~bit);
}

// Commit flag of a fragment complete at cursor c.
std::uint64_t committed(std::uint32_t c) { return ~static_cast<std::uint64_t>(c); }

// What a commit flag other than committed(d) tells the receiver at cursor d.
enum class slot_news {
  nothing_yet,       // never written, or still the lap before d
  released_unnamed,  // the fragment of d, read by every receiver it named, not by this one
  overwritten,       // a later lap: fragments this receiver never read are gone
};

slot_news news_for(std::uint64_t flag, std::uint32_t d) {
  if (flag == 0) return slot_news::nothing_yet;
  // Complete flags are complements (top half all ones); released ones are
  // the fragment's cursor + 256.
  const bool complete = (flag >> 32) == 0xFFFFFFFFu;
  const auto at = static_cast<std::uint32_t>(complete ? ~flag : flag - kQueueSlotCount);
  const std::uint32_t ahead = at - d;
  if (ahead == 0) return complete ? slot_news::nothing_yet : slot_news::released_unnamed;
  return ahead < 0x80000000u ? slot_news::overwritten : slot_news::nothing_yet;
}

// Length of a fragment's message from its remain field, computed without
// overflow.
std::int64_t message_size(const fragment& message) { return std::int64_t{message.remain} + 64; }

// A forced write returns the chunk that the overwritten fragment names.
void clear_message(const fragment& old, std::uint32_t not_read, std::uint32_t connections) {
  if (old.storage == 0) return;
  const std::int64_t size = message_size(old);
  if (size <= 0) {
    fail_line("[clear_message] invalid msg size: %d\n", static_cast<int>(size));
    return;
  }
  std::int32_t id;
  std::memcpy(&id, old.data, sizeof id);
  if (id < 0) {
    fail_line("[release_storage] id is invalid: id = %ld, size = %zd\n", static_cast<long>(id),
              static_cast<std::size_t>(size));
    return;
  }
  release_overwritten_storage(id, static_cast<std::size_t>(size), not_read, connections);
}

// Copies the fragment into or out of a slot. Readers check the commit flag
// before and the writers publish it after, so the copy itself needs no
// atomics; a reader overtaken by a forced write is disconnected anyway.
void write_fragment(queue_slot& slot, const fragment& message) {
  std::memcpy(&slot.message, &message, sizeof message);
  std::atomic_thread_fence(std::memory_order_release);
}

}  // namespace

fragment make_fragment(std::uint32_t sender_id, std::uint32_t msg_id, std::int32_t remain, const void* data,
                       std::size_t size) {
  fragment result{};
  result.sender_id = sender_id;
  result.msg_id = msg_id;
  result.remain = remain;
  if (data == nullptr || size == 0) {
    result.storage = 1;
    if (data != nullptr) std::memcpy(result.data, data, sizeof(std::int32_t));
  } else {
    std::memcpy(result.data, data, size < kFragmentDataSize ? size : kFragmentDataSize);
  }
  return result;
}

bool queue::open(std::string_view channel, bool global) {
  close();
  if (!segment_handle_.acquire(names::queue_segment_name(channel), kQueueSegmentSize, global)) return false;
  segment_ = static_cast<queue_segment*>(segment_handle_.get());
  std::atomic_ref<std::uint8_t> constructed(segment_->constructed);
  if (constructed.load() == 0) {
    scoped_lock<spin_lock> locked(segment_->init_lock);
    if (constructed.load() == 0) {
      atomic32(segment_->connections).store(0);
      constructed.store(1);
    }
  }
  return true;
}

void queue::close() {
  segment_handle_.release();
  segment_ = nullptr;
  receiver_bit_ = 0;
  overtaken_ = false;
}

std::uint32_t queue::unread_behind() const {
  return segment_ ? atomic32(segment_->write_cursor).load() - read_cursor_ : 0;
}

std::uint32_t queue::connections() const { return segment_ ? atomic32(segment_->connections).load() : 0; }

std::uint32_t queue::connect_receiver() {
  if (!segment_) return 0;
  atomic32 mask(segment_->connections);
  atomic32 cursor(segment_->write_cursor);
  // Read the cursor before taking the bit: a writer that sees the bit reads
  // the cursor later, so every slot written for this receiver lies at or
  // after it. Read afterwards, the cursor may already have passed a slot that
  // names the bit, which then stays unread and gets this receiver forced out.
  const std::uint32_t first = cursor.load();
  std::uint32_t old = mask.load();
  for (std::uint32_t k = 0;; backoff(k)) {
    const std::uint32_t taken = old | (old + 1);
    if (taken == old) return 0;
    if (mask.compare_exchange_weak(old, taken)) {
      receiver_bit_ = taken ^ old;
      overtaken_ = false;
      break;
    }
  }
  // A full lap written meanwhile has overwritten the early slots.
  const std::uint32_t now = cursor.load();
  read_cursor_ = now - first < kQueueSlotCount ? first : now;
  return receiver_bit_;
}

void queue::rejoin() {
  const std::uint32_t old_bit = receiver_bit_;
  receiver_bit_ = 0;
  overtaken_ = false;
  if (connect_receiver() != 0) {
    if (old_bit != 0) atomic32(segment_->connections).fetch_and(~old_bit);
    return;
  }
  receiver_bit_ = old_bit;
  read_cursor_ = atomic32(segment_->write_cursor).load();
}

void queue::disconnect_receiver() {
  if (segment_ && receiver_bit_ != 0) atomic32(segment_->connections).fetch_and(~receiver_bit_);
  receiver_bit_ = 0;
  overtaken_ = false;
}

queue::try_result queue::try_push(const fragment& message) { return claim_and_write(message, nullptr); }

queue::try_result queue::claim_and_write(const fragment& message, const overwrite* forced, slot_state* seen) {
  atomic64 epoch(segment_->epoch);
  atomic32 mask(segment_->connections);
  atomic32 cursor(segment_->write_cursor);
  std::uint64_t e = epoch.load();
  for (std::uint32_t k = 0;; backoff(k)) {
    const std::uint32_t cc = mask.load();
    if (cc == 0) return try_result::no_receiver;
    const std::uint32_t c = cursor.load();
    queue_slot& slot = segment_->slots[c % kQueueSlotCount];
    atomic64 rc(slot.rc);
    atomic64 commit(slot.commit);
    std::uint64_t r = rc.load();
    if ((cc & unread_by(r)) != 0 && same_epoch(r, e)) {
      // Unread only if the slot still holds the committed fragment of the
      // previous lap; otherwise a writer has claimed it for this cursor and
      // not yet moved the cursor, or the last reader is releasing it. (A
      // claim over a fragment left unread by a receiver that has gone also
      // shows the previous lap's flag: only time tells the two apart.)
      if (seen) *seen = {c, r};
      return commit.load() == committed(c - kQueueSlotCount) ? try_result::full : try_result::busy;
    }
    if (unread_by(r) == 0) {
      const std::uint64_t f = commit.load();
      if (f != 0 && f != c) {
        if (seen) *seen = {c, r};
        return try_result::busy;
      }
    }
    const std::uint64_t previous = r;
    if (!rc.compare_exchange_strong(r, written_rc(r, e, cc))) continue;
    if (!epoch.compare_exchange_strong(e, e)) continue;
    cursor.store(c + 1);
    if (forced) {
      const std::uint32_t not_read = previous == forced->own_claim ? forced->not_read : unread_by(previous);
      clear_message(slot.message, not_read, mask.load());
    }
    write_fragment(slot, message);
    commit.store(committed(c));
    return try_result::pushed;
  }
}

bool queue::force_push(const fragment& message) { return force(message, nullptr) == force_result::written; }

queue::force_result queue::force(const fragment& message, const slot_state* stuck) {
  atomic64 epoch(segment_->epoch);
  atomic32 mask(segment_->connections);
  atomic32 cursor(segment_->write_cursor);
  std::uint64_t e = epoch.fetch_add(kEpochStep) + kEpochStep;
  for (std::uint32_t k = 0;; backoff(k)) {
    std::uint32_t cc = mask.load();
    if (cc == 0) return force_result::failed;
    const std::uint32_t c = cursor.load();
    queue_slot& slot = segment_->slots[c % kQueueSlotCount];
    atomic64 rc(slot.rc);
    std::uint64_t r = rc.load();
    const std::uint32_t rem = unread_by(r);
    if ((cc & rem) != 0) {
      // Another slot, or the same one claimed or read since it was seen to
      // stay: its receivers are not known to be behind.
      if (stuck && !(slot_state{c, r} == *stuck)) return force_result::moved;
      notice_line("force_push: k = %u, cc = %u, rem_cc = %u\n", k, cc, rem);
      std::uint32_t old = mask.load();
      while (!mask.compare_exchange_weak(old, old & ~rem)) {
      }
      cc = old & ~rem;
      if (cc == 0) return force_result::failed;
    }
    const std::uint64_t claim = written_rc(r, e, cc);
    if (!rc.compare_exchange_strong(r, claim)) continue;
    if (epoch.load() != e) {
      // Another writer forced meanwhile; append normally in its epoch.
      const overwrite ours{claim, rem};
      if (claim_and_write(message, &ours) == try_result::pushed) return force_result::written;
      e = epoch.fetch_add(kEpochStep) + kEpochStep;
      continue;
    }
    cursor.store(c + 1);
    clear_message(slot.message, rem, mask.load());
    write_fragment(slot, message);
    atomic64(slot.commit).store(committed(c));
    return force_result::written;
  }
}

bool queue::pop(fragment& out) {
  queue_slot* slot = nullptr;
  for (;;) {
    slot = &segment_->slots[read_cursor_ % kQueueSlotCount];
    const std::uint64_t flag = atomic64(slot->commit).load(std::memory_order_acquire);
    if (flag == committed(read_cursor_)) break;
    switch (news_for(flag, read_cursor_)) {
      case slot_news::nothing_yet:
        return false;
      case slot_news::released_unnamed:
        ++read_cursor_;
        continue;
      case slot_news::overwritten:
        overtaken_ = true;
        return false;
    }
  }
  atomic64 commit(slot->commit);
  const std::uint32_t d = ++read_cursor_;
  std::memcpy(&out, &slot->message, sizeof out);
  // Released for the writer of the next lap (cursor d + 255 = old d + 256).
  const std::uint64_t released = std::uint64_t{d} + 255;
  atomic64 rc(slot->rc);
  std::uint64_t r = rc.load();
  for (std::uint32_t k = 0;; backoff(k)) {
    if (unread_by(r) == 0) {
      commit.store(released);
      return true;
    }
    const std::uint64_t n = read_rc(r, receiver_bit_);
    if (unread_by(n) == 0) commit.store(released);
    if (rc.compare_exchange_strong(r, n)) return true;
  }
}

bool queue::push_or_force(const fragment& message, std::size_t size) {
  using clock = std::chrono::steady_clock;
  const clock::time_point first_try = clock::now();
  std::optional<slot_state> stuck;
  clock::time_point stuck_since;
  for (std::uint32_t k = 0;; backoff(k)) {
    slot_state seen{};
    const try_result result = claim_and_write(message, nullptr, &seen);
    if (result == try_result::pushed) return true;
    const clock::time_point now = clock::now();
    const bool patient = now - first_try < kLongestWaitBeforeForcing;
    if (result == try_result::full || result == try_result::busy) {
      if (!stuck || !(*stuck == seen)) {
        stuck = seen;
        stuck_since = now;
        if (patient) continue;
      } else if (patient && now - stuck_since < kBusySlotPatience) {
        continue;
      }
    }
    notice_line("force_push: msg_id = %zd, remain = %d, size = %zd\n", static_cast<std::ptrdiff_t>(message.msg_id),
                message.remain, size);
    const force_result forced = force(message, patient && stuck ? &*stuck : nullptr);
    if (forced != force_result::moved) return forced == force_result::written;
    stuck.reset();
  }
}

queue::push_result queue::push(const fragment& message, std::size_t size, std::uint64_t timeout_ms,
                               waiter& writers, waiter& readers) {
  if (timeout_ms == 0) {
    if (!push_or_force(message, size)) return push_result::failed;
  } else {
    bool written = false;
    for (std::uint32_t i = 0; i < kTriesBeforeWaiting && !written; ++i) {
      written = try_push(message) == try_result::pushed;
      if (!written) SwitchToThread();
    }
    using clock = std::chrono::steady_clock;
    const clock::time_point busy_limit = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (std::uint32_t k = 0; !written;) {
      try_result result = try_result::full;
      const waiter::wait_result waited = writers.wait_for(
          [&] {
            result = try_push(message);
            return result == try_result::pushed || result == try_result::busy;
          },
          timeout_ms);
      if (waited == waiter::wait_result::quit) {
        readers.broadcast();
        return push_result::dropped;
      }
      // This thread is being stopped: nothing is written, and nothing forced.
      if (waited == waiter::wait_result::interrupted) return push_result::failed;
      if (waited == waiter::wait_result::timed_out || (result == try_result::busy && clock::now() > busy_limit)) {
        if (!push_or_force(message, size)) return push_result::failed;
        break;
      }
      written = result == try_result::pushed;
      if (!written) backoff(k);
    }
  }
  readers.broadcast();
  return push_result::written;
}

}  // namespace ipc
