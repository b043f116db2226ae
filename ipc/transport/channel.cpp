#include "ipc/transport/channel.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "ipc/transport/chunk_storage.h"
#include "ipc/transport/conn_info.h"
#include "ipc/transport/recv_cache.h"
#include "ipc/transport/transport_output.h"

namespace ipc {
namespace {

// A receiver that finds nothing tries again, yielding the processor in
// between, for this long before it sleeps: falling asleep and being woken
// costs several calls to the system (each a round trip to the Wine server
// under Wine, slowest on an idle machine), more than a sender takes to send
// the next message of a burst or the answer to a request.
constexpr std::chrono::microseconds kPollingBeforeWaiting{200};

}  // namespace

channel::channel(std::string_view name, bool global)
    : info_(std::make_unique<conn_info>(name, global)), global_(global) {}

channel::~channel() = default;

std::uint32_t channel::connection_id() const { return info_->id(); }

bool channel::holds_receiver_place() const {
  const queue* q = info_->queue_of();
  return q && q->holds_receiver_bit();
}

bool channel::connect(channel_mode mode) {
  mode_ = mode;
  queue* q = info_->queue_of();
  if (mode == channel_mode::receiver) {
    if (!q) return connected_ = false;
    if (q->receiver_bit() != 0 && !q->holds_receiver_bit()) {
      // Forced out: the partial messages of the old place never complete.
      q->forget_receiver();
      recv_cache::this_thread().forget(info_->id());
    }
    if (q->receiver_bit() == 0) {
      if (q->connect_receiver() == 0) return connected_ = false;
      info_->resume_waiting();
    }
    info_->connection_waiter().broadcast();
    return connected_ = true;
  }
  if (q && q->receiver_bit() != 0) info_->disconnect();
  if (!q) return connected_ = false;
  q->set_sender();
  return connected_ = true;
}

void channel::disconnect() {
  info_->disconnect();
  connected_ = false;
}

bool channel::send(const void* data, std::size_t size, std::uint64_t timeout_ms) {
  if (data == nullptr || size == 0 || size > kMaxMessageSize) {
    fail_line("fail: send(%p, %zd)\n", data, size);
    return false;
  }
  queue* q = info_->queue_of();
  if (!q) {
    fail_line("fail: send, queue_of(h) == nullptr\n");
    return false;
  }
  if (!q->segment()) {
    fail_line("fail: send, queue_of(h)->elems() == nullptr\n");
    return false;
  }
  q->set_sender();
  const std::uint32_t receivers = q->connections();
  if (receivers == 0) {
    fail_line("fail: send, there is no receiver on this connection.\n");
    return false;
  }
  std::uint32_t* message_ids = info_->message_ids();
  if (!message_ids) {
    fail_line("fail: send, info_of(h)->acc() == nullptr\n");
    return false;
  }
  const std::uint32_t msg_id = std::atomic_ref<std::uint32_t>(*message_ids).fetch_add(1);
  const std::uint32_t sender_id = info_->id();
  waiter& writers = info_->writer_waiter();
  waiter& readers = info_->reader_waiter();
  const auto length = static_cast<std::int32_t>(size);  // at most 1 MiB

  if (size > kFragmentDataSize) {
    const storage_chunk chunk = acquire_storage(size, receivers);
    if (chunk.payload) {
      std::memcpy(chunk.payload, data, size);
      const fragment reference = make_fragment(sender_id, msg_id, length - 64, &chunk.id, 0);
      const queue::push_result result = q->push(reference, 0, timeout_ms, writers, readers);
      // Nobody will release a chunk whose reference was never written.
      if (result != queue::push_result::written) give_back_storage(chunk.id, size);
      return result != queue::push_result::failed;
    }
  }

  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::size_t whole = size / kFragmentDataSize;
  for (std::size_t i = 0; i < whole; ++i) {
    const auto offset = static_cast<std::int32_t>(i * kFragmentDataSize);
    const fragment piece =
        make_fragment(sender_id, msg_id, length - 64 - offset, bytes + offset, kFragmentDataSize);
    if (q->push(piece, kFragmentDataSize, timeout_ms, writers, readers) == queue::push_result::failed) return false;
  }
  const std::size_t rest = size - whole * kFragmentDataSize;
  if (rest > 0) {
    const auto rest32 = static_cast<std::int32_t>(rest);
    const fragment piece = make_fragment(sender_id, msg_id, rest32 - 64, bytes + whole * kFragmentDataSize, rest);
    if (q->push(piece, rest, timeout_ms, writers, readers) == queue::push_result::failed) return false;
  }
  return true;
}

buffer channel::recv(std::uint64_t timeout_ms) {
  queue* q = info_->queue_of();
  if (!q) {
    fail_line("fail: recv, queue_of(h) == nullptr\n");
    return {};
  }
  if (q->receiver_bit() == 0) return {};
  waiter& readers = info_->reader_waiter();
  waiter& writers = info_->writer_waiter();
  recv_cache& cache = recv_cache::this_thread();
  const std::uint32_t own_id = info_->id();
  // One deadline for the whole call: fragments that are skipped (damaged,
  // the connection's own, an unknown chunk) or that only carry part of a
  // message do not start the wait anew, so a writer that keeps sending them
  // cannot keep the caller from coming back (and seeing that it should stop).
  const auto start = std::chrono::steady_clock::now();

  for (bool first = true;; first = false) {
    if (timeout_ms != 0 && !first && remaining_ms(start, timeout_ms) == 0) return {};
    fragment piece{};
    // A pop also ends the wait when the receiver finds itself overtaken.
    auto take = [&] { return q->pop(piece) || q->overtaken(); };
    bool taken = false;
    if (timeout_ms == 0) {
      taken = take();
    } else {
      const auto polling_end = std::chrono::steady_clock::now() + kPollingBeforeWaiting;
      for (taken = take(); !taken && std::chrono::steady_clock::now() < polling_end; taken = take()) {
        SwitchToThread();
      }
      if (!taken) taken = readers.wait_for(take, remaining_ms(start, timeout_ms)) == waiter::wait_result::satisfied;
    }
    if (taken && q->overtaken()) {
      // Pushed out by a forced write: the owner connects again (or not).
      if (!q->holds_receiver_bit()) return {};
      // Overtaken in place: the messages in between are lost, and without a
      // new start it would never receive again.
      q->rejoin();
      cache.forget(own_id);
      info_->connection_waiter().broadcast();
      if (timeout_ms == 0) return {};
      continue;
    }
    if (!taken) return {};
    // Writers sleep only for room, so a read wakes them only when it may
    // have made the room they wait for: the read that frees the slot they
    // write next (this receiver was a whole lap behind), the read that
    // empties the queue for this receiver, and any read while some writer
    // is counted as waiting. A writer between its test and its count holds
    // the writers' lock, which the broadcast waits for.
    const std::uint32_t behind = q->unread_behind();
    if (behind == 0 || behind >= kQueueSlotCount - 1 || writers.has_waiters()) writers.broadcast();

    // Own fragments come back on a connection that also sends. Ids drawn in
    // different namespaces can collide, so only a connection that has sent
    // skips anything.
    if (info_->message_ids() && q->is_sender() && piece.sender_id == own_id) continue;

    // Sizes come from shared memory: anything outside 1 byte to 1 MiB is
    // damage and is never followed. The fragment is skipped and the receive
    // reads on, as for an unknown chunk: returning empty-handed would make
    // the caller take the ring for idle and pause.
    const std::int64_t size = std::int64_t{piece.remain} + 64;
    if (size <= 0 || size > static_cast<std::int64_t>(kMaxMessageSize)) {
      fail_line("fail: recv, r_size = %d\n", static_cast<int>(size));
      continue;
    }
    const auto length = static_cast<std::size_t>(size);

    if (piece.storage != 0) {
      std::int32_t chunk_id;
      std::memcpy(&chunk_id, piece.data, sizeof chunk_id);
      if (void* payload = find_storage(chunk_id, length)) {
        // Every process of the user can write the chunk: the message is
        // copied out once and the chunk let go at once, so whatever checks
        // the message and then reads it again sees the same bytes.
        buffer copy = buffer::copy_of(payload, length);
        recycle_storage({chunk_id, q->connections(), q->receiver_bit()}, length);
        return copy;
      }
      notice_line("fail: shm::handle for large message. msg_id: %zd, buf_id: %zd, size: %zd\n",
                  static_cast<std::ptrdiff_t>(piece.msg_id), static_cast<std::ptrdiff_t>(chunk_id), length);
      continue;
    }

    recv_cache::entry* partial = cache.find(own_id, piece.msg_id);
    if (!partial) {
      if (length <= kFragmentDataSize) return buffer::copy_of(piece.data, length);
      // The first fragment of a longer message.
      partial = cache.start(own_id, piece.msg_id, length);
      if (partial) {
        std::memcpy(partial->data, piece.data, kFragmentDataSize);
        partial->filled = kFragmentDataSize;
      }
      continue;
    }
    const std::size_t room = partial->size - partial->filled;
    if (piece.remain > 0) {
      const std::size_t n = std::min(kFragmentDataSize, room);
      std::memcpy(partial->data + partial->filled, piece.data, n);
      partial->filled += n;
      continue;
    }
    const std::size_t n = std::min(length, room);
    std::memcpy(partial->data + partial->filled, piece.data, n);
    partial->filled += n;
    return cache.finish(own_id, piece.msg_id);
  }
}

}  // namespace ipc
