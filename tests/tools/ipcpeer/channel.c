/*
 * Carries messages between processes over a named shared queue. ChannelOpen maps the queue, a
 * per-channel message-id counter and three waiters, and ChannelConnectReceiver takes a receiver
 * bit. ChannelSend turns each message into one fragment naming a chunk or into a run of fragments
 * that share one message id, and each fragment's remain field tells how many bytes follow it.
 * ChannelReceive pops fragments, drops unusable ones and reassembles runs in the channel's own
 * pending array, while ChannelStopWaiting wakes a receive blocked on the reader waiter.
 */
#include "tests/tools/ipcpeer/channel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/tools/ipcpeer/chunk_storage.h"
#include "tests/tools/ipcpeer/message_queue.h"
#include "tests/tools/ipcpeer/peer_output.h"
#include "tests/tools/ipcpeer/transport_layout.h"

/* kPopsBeforeWaiting bounds the yielding pop attempts before a receive blocks; the other three cap
   reassembly: the count of pending messages, the id distance beyond which an entry counts as
   abandoned, and their total bytes. */
enum {
  kPopsBeforeWaiting = 32,
  kMaxPendingMessages = 1024,
  kPendingIdDistance = 8192,
  kMaxPendingBytes = 64 * 1024 * 1024,
};

/* Connection ids come from one counter per process, opened in the namespace
 * of the first channel the process opens. */
static Segment g_connection_ids;
/* Set after the first attempt even when it fails, so a process that cannot map the counter never
   retries and hands out id 0 to every channel. */
static bool g_connection_ids_tried;
static SRWLOCK g_connection_ids_lock = SRWLOCK_INIT;

/* The namespace argument only matters on the first call; later channels draw from the counter
   already chosen, whatever their own namespace. */
static uint32_t NextConnectionId(bool global) {
  AcquireSRWLockExclusive(&g_connection_ids_lock);
  if (!g_connection_ids_tried) {
    g_connection_ids_tried = true;
    SegmentAcquire(&g_connection_ids, kConnectionIdCounterName, kCounterSegmentSize, global);
  }
  const uint32_t id = g_connection_ids.view ? atomic_fetch_add(SharedU32(g_connection_ids.view, 0), 1) : 0;
  ReleaseSRWLockExclusive(&g_connection_ids_lock);
  return id;
}

static bool OpenWaiter(Waiter* waiter, const char* prefix, const char* name, bool global) {
  char full[kChannelNameCapacity + 32];
  /* ChannelOpen has already bounded the name below kChannelNameCapacity, leaving 32 bytes for the
     prefix; snprintf truncates rather than writes past the buffer. */
  snprintf(full, sizeof full, "%s%s", prefix, name);
  return WaiterOpen(waiter, full, global);
}

bool ChannelOpen(Channel* channel, const char* name, bool global) {
  /* Zeroing first leaves every view, waiter and pending pointer empty, whatever step below fails. */
  memset(channel, 0, sizeof *channel);
  /* A name that does not fit returns false before anything is opened. */
  if (strlen(name) >= sizeof channel->name) return false;
  strcpy(channel->name, name);
  channel->global = global;
  channel->connection_id = NextConnectionId(global);
  /* Waiter results are not checked; only the queue decides whether the open succeeds. */
  OpenWaiter(&channel->connection_waiter, kConnectionWaiterPrefix, name, global);
  OpenWaiter(&channel->writer_waiter, kWriterWaiterPrefix, name, global);
  OpenWaiter(&channel->reader_waiter, kReaderWaiterPrefix, name, global);

  char segment_name[kChannelNameCapacity + 32];
  snprintf(segment_name, sizeof segment_name, "%s%s", kMessageIdCounterPrefix, name);
  /* A missing message-id counter does not fail the open; ChannelSend refuses later instead. */
  SegmentAcquire(&channel->message_ids, segment_name, kCounterSegmentSize, global);
  snprintf(segment_name, sizeof segment_name, "%s%s", kQueueSegmentPrefix, name);
  /* A queue that maps but that QueueOpen rejects is unmapped at once, so the return below reports
     false for it too. */
  if (SegmentAcquire(&channel->queue, segment_name, kQueueSegmentSize, global) && !QueueOpen(channel->queue.view)) {
    SegmentRelease(&channel->queue);
  }
  return channel->queue.view != NULL;
}

static void DropPending(Channel* channel, size_t index) {
  channel->pending_bytes -= channel->pending[index].size;
  free(channel->pending[index].buffer);
  /* Swap-removes: the last entry moves into index, so order is not kept and any pointer into the
     array may now name a different message. */
  channel->pending[index] = channel->pending[--channel->pending_count];
}

static void ClearPending(Channel* channel) {
  while (channel->pending_count) DropPending(channel, channel->pending_count - 1);
  free(channel->pending);
  channel->pending = NULL;
}

void ChannelClose(Channel* channel) {
  /* The receiver bit goes back first, so senders stop counting this receiver in the masks of new
     chunks. */
  if (channel->receiver_bit && channel->queue.view) {
    QueueDisconnectReceiver(channel->queue.view, channel->receiver_bit);
  }
  channel->receiver_bit = 0;
  /* Waiters are quit before the segments are released, so a receive blocked on them is woken while
     the queue is still mapped. */
  WaiterQuit(&channel->connection_waiter);
  WaiterQuit(&channel->writer_waiter);
  WaiterQuit(&channel->reader_waiter);
  ClearPending(channel);
  SegmentRelease(&channel->queue);
  SegmentRelease(&channel->message_ids);
  WaiterClose(&channel->reader_waiter);
  WaiterClose(&channel->writer_waiter);
  WaiterClose(&channel->connection_waiter);
}

bool ChannelConnectReceiver(Channel* channel) {
  if (!channel->queue.view) return false;
  /* Connecting twice keeps the first bit; the connection waiter is broadcast each time. */
  if (!channel->receiver_bit) {
    channel->receiver_bit = QueueConnectReceiver(channel->queue.view, &channel->read_cursor);
    if (!channel->receiver_bit) return false;
  }
  WaiterBroadcast(&channel->connection_waiter);
  return true;
}

static bool PushFragment(Channel* channel, const Fragment* fragment) {
  if (!QueuePush(channel->queue.view, fragment)) return false;
  WaiterBroadcast(&channel->reader_waiter);
  return true;
}

bool ChannelSend(Channel* channel, const uint8_t* data, size_t length, bool as_fragments) {
  if (!data || length == 0) {
    Note("fail: send(%p, %zu)\n", (const void*)data, length);
    return false;
  }
  if (!channel->queue.view) {
    Note("fail: send, queue_of(h) == nullptr\n");
    return false;
  }
  if (length > kMaxMessageSize) {
    Note("ipcpeer: send of %zu bytes refused, longer than a receiver accepts\n", length);
    return false;
  }
  /* Set before the receiver check, so even a refused send makes ChannelReceive skip later
     fragments carrying this connection id. */
  channel->has_sent = true;
  const uint32_t receivers = QueueConnectionMask(channel->queue.view);
  if (receivers == 0) {
    Note("fail: send, there is no receiver on this connection.\n");
    return false;
  }
  if (!channel->message_ids.view) {
    Note("fail: send, info_of(h)->acc() == nullptr\n");
    return false;
  }
  Fragment fragment;
  memset(&fragment, 0, sizeof fragment);
  fragment.sender_connection = channel->connection_id;
  fragment.message_id = atomic_fetch_add(SharedU32(channel->message_ids.view, 0), 1);

  /* Messages longer than one fragment go through a chunk unless as_fragments is set; when no chunk
     is free ChunkAcquire returns null and the message falls through to the fragment run below. */
  if (length > kFragmentDataSize && !as_fragments) {
    int32_t chunk_id = -1;
    uint8_t* payload = ChunkAcquire(length, receivers, &chunk_id);
    if (payload) {
      memcpy(payload, data, length);
      /* remain still tells the receiver the full length (size = remain + kFragmentDataSize), while
         the chunk id travels in the first data bytes. */
      fragment.remain = (int32_t)length - kFragmentDataSize;
      fragment.in_storage = 1;
      memcpy(fragment.data, &chunk_id, sizeof chunk_id);
      if (PushFragment(channel, &fragment)) return true;
      /* The chunk never reached a receiver, so it is freed at once whatever its mask holds. */
      ChunkFree(chunk_id, length);
      return false;
    }
  }
  /* remain counts the bytes after each fragment: with kFragmentDataSize of 64, a 150-byte message
     sends remain 86, 22, then -42 for its 22-byte tail, and a 128-byte message ends with remain 0.
     A positive remain always means more follows. */
  const size_t whole = length / kFragmentDataSize;
  for (size_t i = 0; i < whole; ++i) {
    fragment.remain = (int32_t)(length - kFragmentDataSize - kFragmentDataSize * i);
    memcpy(fragment.data, data + kFragmentDataSize * i, kFragmentDataSize);
    if (!PushFragment(channel, &fragment)) return false;
  }
  const size_t rest = length - whole * kFragmentDataSize;
  if (rest > 0) {
    fragment.remain = (int32_t)rest - kFragmentDataSize;
    /* Zeroing keeps bytes of the previous fragment out of the tail's unused part. */
    memset(fragment.data, 0, sizeof fragment.data);
    memcpy(fragment.data, data + whole * kFragmentDataSize, rest);
    return PushFragment(channel, &fragment);
  }
  return true;
}

typedef struct PopAttempt {
  Channel* channel;
  Fragment* fragment;
} PopAttempt;

/* Has the predicate form WaiterWaitFor calls, and serves the spin and zero-timeout tries too. */
static bool TryPop(void* context) {
  PopAttempt* attempt = context;
  Channel* channel = attempt->channel;
  return QueuePop(channel->queue.view, &channel->read_cursor, channel->receiver_bit, attempt->fragment);
}

static bool TakeFragment(Channel* channel, Fragment* fragment, DWORD timeout_ms) {
  PopAttempt attempt = {channel, fragment};
  /* A zero timeout makes exactly one attempt, without yielding or waiting. */
  if (timeout_ms == 0) return TryPop(&attempt);
  for (int i = 0; i < kPopsBeforeWaiting; ++i) {
    if (TryPop(&attempt)) return true;
    SwitchToThread();
  }
  /* Any result other than kWaitDone, including a quit from ChannelStopWaiting, counts as no
     fragment. */
  return WaiterWaitFor(&channel->reader_waiter, TryPop, &attempt, timeout_ms) == kWaitDone;
}

static uint8_t* Copy(const uint8_t* data, size_t size) {
  uint8_t* copy = malloc(size);
  if (copy) memcpy(copy, data, size);
  return copy;
}

/* Linear scan; entries are unordered because of swap-removal. */
static PendingMessage* FindPending(Channel* channel, uint32_t message_id) {
  for (size_t i = 0; i < channel->pending_count; ++i) {
    if (channel->pending[i].message_id == message_id) return &channel->pending[i];
  }
  return NULL;
}

/* Starts reassembling a message of `size` bytes; false when it is dropped. */
static bool StartPending(Channel* channel, const Fragment* fragment, size_t size) {
  /* Above the count cap, entries whose id lies more than kPendingIdDistance from the new one are
     evicted; scanning downward keeps swap-removal from skipping any, since the entry moved in was
     already checked. */
  if (channel->pending_count > kMaxPendingMessages) {
    for (size_t i = channel->pending_count; i-- > 0;) {
      const uint32_t a = channel->pending[i].message_id, b = fragment->message_id;
      if ((a > b ? a - b : b - a) > kPendingIdDistance) DropPending(channel, i);
    }
  }
  /* Whatever eviction leaves, a full table or a size that pushes the total past kMaxPendingBytes
     drops the new message. */
  if (channel->pending_count > kMaxPendingMessages || channel->pending_bytes + size > kMaxPendingBytes) {
    Note("ipcpeer: too many messages in reassembly, message %lu dropped\n",
            (unsigned long)fragment->message_id);
    return false;
  }
  /* Capacity is the count rounded up to a multiple of 64, so growing when the count reaches such a
     multiple keeps room for one more: 64 entries grow to 128. */
  if (!channel->pending || channel->pending_count % 64 == 0) {
    PendingMessage* grown = realloc(channel->pending, (channel->pending_count + 64) * sizeof *grown);
    if (!grown) return false;
    channel->pending = grown;
  }
  /* Zero-filled so bytes no fragment writes read as 0; filled starts at kFragmentDataSize because
     this fragment's data is the message's head. */
  uint8_t* buffer = calloc(1, size);
  if (!buffer) return false;
  memcpy(buffer, fragment->data, kFragmentDataSize);
  channel->pending[channel->pending_count++] = (PendingMessage){fragment->message_id, buffer, size, kFragmentDataSize};
  channel->pending_bytes += size;
  return true;
}

uint8_t* ChannelReceive(Channel* channel, DWORD timeout_ms, size_t* length) {
  *length = 0;
  if (!channel->queue.view) {
    Note("fail: recv, queue_of(h) == nullptr\n");
    return NULL;
  }
  /* Without a receiver bit nothing can be popped, so the call returns at once. */
  if (!channel->receiver_bit) return NULL;
  for (;;) {
    Fragment fragment;
    memset(fragment.data, 0, sizeof fragment.data);
    if (!TakeFragment(channel, &fragment, timeout_ms)) return NULL;
    /* Each pop frees a slot, so writers waiting for room are woken. */
    WaiterBroadcast(&channel->writer_waiter);
    /* Connection ids drawn in different namespaces can collide: only a
     * connection that has itself sent skips fragments carrying its id. */
    if (channel->message_ids.view && channel->has_sent && fragment.sender_connection == channel->connection_id) {
      continue;
    }
    /* Computed in 64 bits so a remain near INT32_MAX cannot overflow; for a first fragment this is
       the message length, for a last one its own byte count. */
    const int64_t size = (int64_t)fragment.remain + kFragmentDataSize;
    /* A size of zero or less ends the receive with null instead of skipping the fragment. */
    if (size <= 0) {
      Note("fail: recv, r_size = %lld\n", (long long)size);
      return NULL;
    }
    if (size > kMaxMessageSize) {
      Note("ipcpeer: fragment of a %lld-byte message dropped\n", (long long)size);
      continue;
    }
    if (fragment.in_storage) {
      int32_t chunk_id;
      memcpy(&chunk_id, fragment.data, sizeof chunk_id);
      /* Read before recycling so receivers that left since the send stop holding the chunk. */
      const uint32_t connected = QueueConnectionMask(channel->queue.view);
      const uint8_t* payload = ChunkFind(chunk_id, (size_t)size);
      if (!payload) {
        Note("fail: shm::handle for large message. msg_id: %lu, buf_id: %ld, size: %lld\n",
                (unsigned long)fragment.message_id, (long)chunk_id, (long long)size);
        continue;
      }
      uint8_t* message = Copy(payload, (size_t)size);
      /* Recycled whether or not the copy succeeded, so this receiver's bit is cleared either way. */
      ChunkRecycle(chunk_id, (size_t)size, connected, channel->receiver_bit);
      if (!message) return NULL;
      *length = (size_t)size;
      return message;
    }
    PendingMessage* pending = FindPending(channel, fragment.message_id);
    if (!pending) {
      /* With no pending entry, a fragment of at most kFragmentDataSize bytes is a whole message;
         the tail of a message whose start was dropped comes out alone this way. */
      if (size <= kFragmentDataSize) {
        *length = (size_t)size;
        return Copy(fragment.data, (size_t)size);
      }
      /* The result is ignored: when the start is dropped, the rest of that message never
         completes. */
      StartPending(channel, &fragment, (size_t)size);
      continue;
    }
    const size_t room = pending->size - pending->filled;
    if (fragment.remain > 0) {
      /* Middle fragments add a full fragment, clamped to the room left so a longer run cannot
         write past the buffer; in the 150-byte example filled goes from 64 to 128. */
      const size_t take = room < kFragmentDataSize ? room : kFragmentDataSize;
      memcpy(pending->buffer + pending->filled, fragment.data, take);
      pending->filled += take;
      continue;
    }
    /* The last fragment carries size bytes (22 in that example), clamped again; the buffer is
       handed over even if lost fragments left it short. */
    const size_t take = room < (size_t)size ? room : (size_t)size;
    memcpy(pending->buffer + pending->filled, fragment.data, take);
    uint8_t* message = pending->buffer;
    *length = pending->size;
    /* The caller now owns the buffer and frees it; the swap-remove then overwrites this entry with
       the last one. */
    pending->buffer = NULL;
    channel->pending_bytes -= pending->size;
    *pending = channel->pending[--channel->pending_count];
    return message;
  }
}

/* Quitting reader_waiter makes a blocked TakeFragment return false, so that receive returns null. */
void ChannelStopWaiting(Channel* channel) { WaiterQuit(&channel->reader_waiter); }
