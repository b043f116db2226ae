/*
 * Runs the shared broadcast ring of fragments. A writer claims the slot at the shared write cursor
 * by compare-and-swapping that slot's read counter to hold the mask of connected receivers. It
 * then copies the fragment in and publishes it by storing the bitwise NOT of the cursor in the
 * slot's commit word. Each receiver keeps its own read cursor, takes a slot only when the commit
 * word matches that cursor, and clears its own bit. The last receiver to clear its bit stores the
 * value that lets the writer one lap later reuse the slot. The epoch word is stamped into each
 * read counter so that forced writes can be told apart from earlier claims.
 */
#include "tests/tools/ipcpeer/message_queue.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "tests/tools/ipcpeer/chunk_storage.h"
#include "tests/tools/ipcpeer/peer_output.h"
#include "tests/tools/ipcpeer/shared_objects.h"

/* Tries a writer makes before it forces a slot that looks unread: a slot
 * another writer has claimed but not yet committed looks the same for a
 * moment, and forcing it would disconnect receivers that are not behind. */
enum { kPatientTries = 40 };

static _Atomic uint32_t* Mask(uint8_t* queue) { return SharedU32(queue, kQueueMaskOffset); }
static _Atomic uint32_t* Cursor(uint8_t* queue) { return SharedU32(queue, kQueueCursorOffset); }
static _Atomic uint64_t* Epoch(uint8_t* queue) { return SharedU64(queue, kQueueEpochOffset); }
/* The slot index wraps with the cursor, so cursors n and n + kQueueSlotCount share one slot. */
static uint8_t* Slot(uint8_t* queue, uint32_t cursor) {
  return queue + kQueueSlotsOffset + (size_t)(cursor % kQueueSlotCount) * kSlotSize;
}
static _Atomic uint64_t* ReadCounter(uint8_t* slot) { return SharedU64(slot, kSlotReadCounterOffset); }
static _Atomic uint64_t* Commit(uint8_t* slot) { return SharedU64(slot, kSlotCommitOffset); }

/* Read counter for a fresh write: epoch byte, count + 1, receivers. */
static uint64_t NextReadCounter(uint64_t epoch, uint64_t old, uint32_t receivers) {
  /* The read count sits above bit 32; adding 1 << 32 bumps it, and the mask drops any carry out of
     its field. */
  const uint64_t count = (old + (UINT64_C(1) << 32)) & kReadCountMask;
  return (epoch & kEpochByteMask) | count | receivers;
}

bool QueueOpen(uint8_t* queue) {
  volatile uint8_t* constructed = queue + kQueueConstructedOffset;
  /* Takes a fast path once constructed; otherwise the flag is checked again under the lock, so
     only the first process to get the lock clears the mask. */
  if (*constructed) return true;
  _Atomic uint32_t* lock = SharedU32(queue, kQueueInitLockOffset);
  if (!SpinLock(lock)) return false;
  if (!*constructed) {
    atomic_store(Mask(queue), 0);
    *constructed = 1;
  }
  SpinUnlock(lock);
  return true;
}

uint32_t QueueConnectionMask(uint8_t* queue) { return atomic_load(Mask(queue)); }

uint32_t QueueConnectReceiver(uint8_t* queue, uint32_t* read_cursor) {
  uint32_t mask = atomic_load(Mask(queue));
  unsigned k = 0;
  for (;;) {
    const uint32_t wanted = mask | (mask + 1);
    if (wanted == mask) return 0;
    if (atomic_compare_exchange_weak(Mask(queue), &mask, wanted)) {
      *read_cursor = atomic_load(Cursor(queue));
      return wanted ^ mask;
    }
    Backoff(&k);
  }
}

void QueueDisconnectReceiver(uint8_t* queue, uint32_t receiver_bit) {
  atomic_fetch_and(Mask(queue), ~receiver_bit);
}

/* Returns the chunk named by a fragment that a forced write overwrites. */
static void ClearMessage(const uint8_t* slot) {
  Fragment old;
  memcpy(&old, slot, sizeof old);
  if (!old.in_storage) return;
  const int64_t size = (int64_t)old.remain + kFragmentDataSize;
  if (size <= 0) {
    Note("[clear_message] invalid msg size: %lld\n", (long long)size);
    return;
  }
  int32_t chunk_id;
  memcpy(&chunk_id, old.data, sizeof chunk_id);
  if (chunk_id < 0) {
    Note("[release_storage] id is invalid: id = %ld, size = %lld\n", (long)chunk_id, (long long)size);
    return;
  }
  if (size <= kMaxMessageSize) ChunkFree(chunk_id, (size_t)size);
}

static void WriteSlot(uint8_t* queue, uint32_t cursor, const Fragment* fragment, bool clear_old) {
  uint8_t* slot = Slot(queue, cursor);
  /* The cursor moves on before the copy, letting other writers go to the next slot. Readers see
     the fragment only once the commit word is stored last. */
  atomic_store(Cursor(queue), cursor + 1);
  if (clear_old) ClearMessage(slot);
  memcpy(slot, fragment, kFragmentSize);
  atomic_store(Commit(slot), ~(uint64_t)cursor);
}

static bool TryPush(uint8_t* queue, const Fragment* fragment, bool clear_old) {
  uint64_t epoch = atomic_load(Epoch(queue));
  unsigned k = 0;
  for (;;) {
    const uint32_t receivers = atomic_load(Mask(queue));
    if (receivers == 0) return false;
    const uint32_t cursor = atomic_load(Cursor(queue));
    uint8_t* slot = Slot(queue, cursor);
    uint64_t read_counter = atomic_load(ReadCounter(slot));
    const uint32_t unread = (uint32_t)read_counter;
    /* The slot is still owed to a connected receiver, and the read counter carries the current
       epoch byte. */
    if ((receivers & unread) != 0 && (read_counter & kEpochByteMask) == (epoch & kEpochByteMask)) return false;
    if (unread == 0) {
      const uint64_t commit = atomic_load(Commit(slot));
      /* Commit 0 marks an unused slot. QueuePop leaves read cursor + 256 there, which equals this
         cursor one lap later. Any other value means the slot is not yet released. */
      if (commit != 0 && commit != cursor) return false;
    }
    /* Two writers that read the same cursor race here; only one swap succeeds, and the loser
       retries with the new cursor. */
    if (!atomic_compare_exchange_strong(ReadCounter(slot), &read_counter,
                                        NextReadCounter(epoch, read_counter, receivers))) {
      Backoff(&k);
      continue;
    }
    uint64_t confirmed = epoch;
    /* Swapping the epoch with itself checks that no forced write bumped it after the claim; if one
       did, the loop retries with the new epoch. */
    if (!atomic_compare_exchange_strong(Epoch(queue), &confirmed, epoch)) {
      epoch = confirmed;
      Backoff(&k);
      continue;
    }
    WriteSlot(queue, cursor, fragment, clear_old);
    return true;
  }
}

static bool ForcePush(uint8_t* queue, const Fragment* fragment) {
  /* Each forced write takes a fresh epoch, so read counters it stamps differ from those of patient
     writers. */
  uint64_t epoch = atomic_fetch_add(Epoch(queue), kEpochStep) + kEpochStep;
  unsigned k = 0;
  for (;;) {
    uint32_t receivers = atomic_load(Mask(queue));
    if (receivers == 0) return false;
    const uint32_t cursor = atomic_load(Cursor(queue));
    uint8_t* slot = Slot(queue, cursor);
    uint64_t read_counter = atomic_load(ReadCounter(slot));
    const uint32_t unread = (uint32_t)read_counter;
    if ((receivers & unread) != 0) {
      Note("force_push: k = %u, cc = %u, rem_cc = %u\n", k, receivers, unread);
      uint32_t mask = atomic_load(Mask(queue));
      /* Removes every receiver that still owes this slot from the connection mask, which
         disconnects them. */
      while (!atomic_compare_exchange_weak(Mask(queue), &mask, mask & ~unread)) {
      }
      receivers = mask & ~unread;
      if (receivers == 0) return false;
    }
    if (!atomic_compare_exchange_strong(ReadCounter(slot), &read_counter,
                                        NextReadCounter(epoch, read_counter, receivers))) {
      Backoff(&k);
      continue;
    }
    /* The epoch is unchanged, so no other forced write ran after this claim. */
    if (atomic_load(Epoch(queue)) == epoch) {
      WriteSlot(queue, cursor, fragment, true);
      return true;
    }
    /* Another writer forced meanwhile. */
    if (TryPush(queue, fragment, true)) return true;
    epoch = atomic_fetch_add(Epoch(queue), kEpochStep) + kEpochStep;
    Backoff(&k);
  }
}

bool QueuePush(uint8_t* queue, const Fragment* fragment) {
  unsigned k = 0;
  for (unsigned tries = 0; tries < kPatientTries; ++tries) {
    if (TryPush(queue, fragment, false)) return true;
    Backoff(&k);
  }
  Note("force_push: msg_id = %lu, remain = %d, size = %d\n", (unsigned long)fragment->message_id,
          (int)fragment->remain,
          fragment->in_storage ? 0 : fragment->remain > 0 ? (int)kFragmentDataSize : (int)fragment->remain + 64);
  /* The patience ran out, so the slot is overwritten and the receivers behind are dropped. */
  return ForcePush(queue, fragment);
}

bool QueuePop(uint8_t* queue, uint32_t* read_cursor, uint32_t receiver_bit, Fragment* out) {
  uint8_t* slot = Slot(queue, *read_cursor);
  /* Only a fragment written for this exact cursor matches; a stale lap or an unwritten slot
     returns false. */
  if (atomic_load(Commit(slot)) != ~(uint64_t)*read_cursor) return false;
  const uint32_t next = ++*read_cursor;
  memcpy(out, slot, kFragmentSize);
  const uint64_t released = (uint64_t)next + 255;
  uint64_t read_counter = atomic_load(ReadCounter(slot));
  unsigned k = 0;
  for (;;) {
    /* A forced write may already have cleared every bit, so the slot is released at once. */
    if ((uint32_t)read_counter == 0) {
      atomic_store(Commit(slot), released);
      return true;
    }
    const uint64_t count = (read_counter + (UINT64_C(1) << 32)) & kReadCountMask;
    /* Increments the read count and removes this receiver's bit, keeping the epoch byte. */
    const uint64_t updated = ((read_counter & ~kReadCountMask) | count) & ~(uint64_t)receiver_bit;
    if ((uint32_t)updated == 0) atomic_store(Commit(slot), released);
    if (atomic_compare_exchange_strong(ReadCounter(slot), &read_counter, updated)) return true;
    Backoff(&k);
  }
}
