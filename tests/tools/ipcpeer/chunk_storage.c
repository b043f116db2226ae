/*
 * Holds messages too large for one queue fragment in shared chunks, with one global storage per
 * chunk size, mapped on first use. Inside a storage a spin lock guards a free list of one-byte
 * next entries, and each chunk keeps an atomic mask of the receivers that still need it.
 * ChunkAcquire pops a chunk and sets that mask, and ChunkFind turns an id and length back into the
 * payload address. ChunkRecycle clears bits as receivers finish, and ChunkRecycle or ChunkFree
 * pushes the chunk back once the mask turns zero.
 */
#include "tests/tools/ipcpeer/chunk_storage.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "tests/tools/ipcpeer/peer_output.h"
#include "tests/tools/ipcpeer/shared_objects.h"
#include "tests/tools/ipcpeer/transport_layout.h"

/* One mapped storage per chunk size, mapped at first use and kept until the
 * process ends. Chunk sizes are multiples of 1024 up to the largest message. */
enum { kStorageKinds = (((kMaxMessageSize + 7) & ~1023) + 1024) / 1024 };
/* Indexed by chunk size / 1024, so entry 0 stays unused and the extra entry makes index
   kStorageKinds valid. */
static Segment g_storages[kStorageKinds + 1];
static SRWLOCK g_storages_lock = SRWLOCK_INIT;

static uint8_t* StorageFor(size_t chunk_size) {
  /* Rejects sizes that are not a positive multiple of 1024 or lie past the table; 130048 maps to
     index 127. */
  const size_t index = chunk_size / 1024;
  if (chunk_size % 1024 != 0 || index == 0 || index > kStorageKinds) return NULL;
  /* A shared-lock read first, then the exclusive lock and a second check, so only one thread maps
     a storage; a failed mapping is tried again on the next call. */
  AcquireSRWLockShared(&g_storages_lock);
  uint8_t* base = g_storages[index].view;
  ReleaseSRWLockShared(&g_storages_lock);
  if (base) return base;

  AcquireSRWLockExclusive(&g_storages_lock);
  if (!g_storages[index].view) {
    char name[64];
    snprintf(name, sizeof name, "%s%zu", kChunkStoragePrefix, chunk_size);
    /* Storages always live in the global namespace, whatever the channel's namespace. */
    if (!SegmentAcquire(&g_storages[index], name, StorageSizeFor(chunk_size), true)) {
      Note("[chunk_storages] chunk_shm.id_info_.acquire failed: chunk_size = %zu\n", chunk_size);
    }
  }
  base = g_storages[index].view;
  ReleaseSRWLockExclusive(&g_storages_lock);
  return base;
}

static _Atomic uint32_t* ChunkMask(uint8_t* base, size_t chunk_size, int32_t chunk_id) {
  return SharedU32(base, kStorageChunksOffset + (size_t)chunk_id * chunk_size + kChunkMaskOffset);
}

static bool LengthFits(size_t length) { return length > 0 && length <= kMaxMessageSize; }

/* Pushes the chunk on the free list under the storage's lock. */
static void PushFree(uint8_t* base, int32_t chunk_id) {
  _Atomic uint32_t* lock = SharedU32(base, kStorageLockOffset);
  if (!SpinLock(lock)) return;
  /* Links the chunk in front of the old head; the next entry of chunk id sits at
     kStorageNextOffset + id. */
  base[kStorageNextOffset + chunk_id] = base[kStorageHeadOffset];
  base[kStorageHeadOffset] = (uint8_t)chunk_id;
  SpinUnlock(lock);
}

uint8_t* ChunkAcquire(size_t length, uint32_t receivers, int32_t* chunk_id) {
  if (!LengthFits(length)) return NULL;
  const size_t chunk_size = ChunkSizeFor(length);
  uint8_t* base = StorageFor(chunk_size);
  if (!base) return NULL;

  _Atomic uint32_t* lock = SharedU32(base, kStorageLockOffset);
  if (!SpinLock(lock)) return NULL;
  /* Prepares each storage once: if its header bytes are all zero, as in a fresh mapping, chunk i
     links to i + 1, so the list runs 0, 1, and so on, and kChunkCount ends it; a header with any
     non-zero byte is only marked prepared. */
  if (base[kStoragePreparedOffset] == 0) {
    bool untouched = true;
    for (size_t i = 0; i < kStorageHeadOffset + 2; ++i) untouched = untouched && base[i] == 0;
    if (untouched) {
      for (int i = 0; i < kChunkCount; ++i) base[kStorageNextOffset + i] = (uint8_t)(i + 1);
    }
    base[kStoragePreparedOffset] = 1;
  }
  int32_t taken = -1;
  const uint8_t head = base[kStorageHeadOffset];
  /* A next entry beyond 32 is corrupt: leave the list alone rather than follow it. */
  if (head < kChunkCount && base[kStorageNextOffset + head] <= kChunkCount) {
    /* In a fresh storage chunk 0 is taken and the head becomes 1; a head of kChunkCount means none
       is free. */
    taken = head;
    base[kStorageHeadOffset] = base[kStorageNextOffset + head];
  }
  SpinUnlock(lock);
  if (taken < 0) return NULL;

  /* Set outside the lock; the chunk is already off the list, so no other acquirer can reach it. */
  atomic_store(ChunkMask(base, chunk_size, taken), receivers);
  *chunk_id = taken;
  return base + kStorageChunksOffset + (size_t)taken * chunk_size + kChunkPayloadOffset;
}

uint8_t* ChunkFind(int32_t chunk_id, size_t length) {
  if (chunk_id < 0) {
    Note("[find_storage] id is invalid: id = %ld, size = %zu\n", (long)chunk_id, length);
    return NULL;
  }
  if (chunk_id >= kChunkCount || !LengthFits(length)) return NULL;
  const size_t chunk_size = ChunkSizeFor(length);
  uint8_t* base = StorageFor(chunk_size);
  /* No mask check: the address comes back whether or not the chunk is held. */
  return base ? base + kStorageChunksOffset + (size_t)chunk_id * chunk_size + kChunkPayloadOffset : NULL;
}

void ChunkRecycle(int32_t chunk_id, size_t length, uint32_t connected, uint32_t receiver_bit) {
  if (chunk_id < 0) {
    Note("[recycle_storage] id is invalid: id = %ld, size = %zu\n", (long)chunk_id, length);
    return;
  }
  if (chunk_id >= kChunkCount || !LengthFits(length)) return;
  const size_t chunk_size = ChunkSizeFor(length);
  uint8_t* base = StorageFor(chunk_size);
  if (!base) return;
  _Atomic uint32_t* mask = ChunkMask(base, chunk_size, chunk_id);
  uint32_t old_mask = atomic_load(mask);
  uint32_t new_mask;
  unsigned k = 0;
  for (;;) {
    /* Clears this receiver's bit and every bit missing from connected: mask 0b111, connected
       0b101, bit 0b001 gives 0b100. A failed exchange reloads old_mask and retries after a
       backoff. */
    new_mask = old_mask & connected & ~receiver_bit;
    if (atomic_compare_exchange_weak(mask, &old_mask, new_mask)) break;
    Backoff(&k);
  }
  /* A mask already at 0 means the chunk was freed before (by a forced write):
   * freeing it again would put it on the list twice. */
  if (old_mask != 0 && new_mask == 0) PushFree(base, chunk_id);
}

void ChunkFree(int32_t chunk_id, size_t length) {
  if (chunk_id < 0 || chunk_id >= kChunkCount || !LengthFits(length)) return;
  const size_t chunk_size = ChunkSizeFor(length);
  uint8_t* base = StorageFor(chunk_size);
  if (!base) return;
  /* The exchange returns the previous mask, so only the call that turns it from non-zero to zero,
     this one or a recycle, pushes the chunk. */
  if (atomic_exchange(ChunkMask(base, chunk_size, chunk_id), 0) != 0) PushFree(base, chunk_id);
}
