/* The shared contract of the product's message transport as this test peer
 * speaks it: kernel object names, segment sizes and the byte layout of the
 * broadcast queue, its slots and the chunk storages. Written from the layout
 * tables alone, independently of the product's own transport code. */
#ifndef IPCPEER_TRANSPORT_LAYOUT_H
#define IPCPEER_TRANSPORT_LAYOUT_H

#include <assert.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>

/* Namespace prefixes; the name handed down follows directly. */
#define kGlobalPrefix "Global\\"
#define kLocalPrefix "Local\\"

/* Kernel names of the synchronisation objects and segments. */
#define kSegmentPrefix "__IPC_SHM__"
#define kConditionSemaphorePrefix "_cond_sem_"
#define kConditionLockPrefix "_cond_lock_"
#define kConditionCounterPrefix "_cond_shm_"
#define kWaiterConditionPrefix "_waiter_cond_"
#define kWaiterLockPrefix "_waiter_lock_" /* no namespace prefix */

/* Objects of a channel named n: prefix + n. */
#define kConnectionWaiterPrefix "__CC_CONN__"
#define kWriterWaiterPrefix "__WT_CONN__"
#define kReaderWaiterPrefix "__RD_CONN__"
#define kMessageIdCounterPrefix "__AC_CONN__"
#define kQueueSegmentPrefix "__QU_CONN__64__8__"

/* Objects of every process. */
#define kConnectionIdCounterName "__CA_CONN__" /* namespace of the first channel */
#define kChunkStoragePrefix "__CHUNK_INFO__"   /* + chunk size in decimal, always global */

/* The "inited" marker mutex of a process type: optional "Global\" + this + type name. */
#define kInitedMarkerPrefix "pellora_ipc_inited_"

enum { kCounterSegmentSize = 4 };

/* Queue segment. */
enum {
  kQueueMaskOffset = 0,        /* u32 connection mask */
  kQueueInitLockOffset = 4,    /* u32 spin lock */
  kQueueConstructedOffset = 8, /* u8 */
  kQueueCursorOffset = 64,     /* u32 write cursor */
  kQueueEpochOffset = 128,     /* u64, only the top byte changes */
  kQueueSlotsOffset = 192,
  kQueueSlotCount = 256,
  kSlotSize = 96,
  kQueueSegmentSize = 24832,
};
static_assert(kQueueSlotsOffset + kQueueSlotCount * kSlotSize + 64 == kQueueSegmentSize,
              "queue segment ends with 64 reserved bytes");

/* Slot: an 80-byte fragment, then the read counter and the commit flag. */
enum {
  kFragmentDataSize = 64,
  kFragmentSize = 80,
  kSlotReadCounterOffset = 80, /* u64: receivers (bits 0-31), count (32-55), epoch byte (56-63) */
  kSlotCommitOffset = 88,      /* u64 */
};

typedef struct Fragment {
  uint32_t sender_connection;
  uint32_t message_id;
  int32_t remain; /* bytes after this fragment; <= 0 marks the last one, of remain + 64 bytes */
  uint8_t in_storage; /* 1: the message lies in chunk storage, data starts with the chunk id */
  uint8_t padding[3];
  uint8_t data[kFragmentDataSize];
} Fragment;
static_assert(sizeof(Fragment) == kFragmentSize, "fragment is 80 bytes");
static_assert(offsetof(Fragment, message_id) == 4, "message id at 4");
static_assert(offsetof(Fragment, remain) == 8, "remain at 8");
static_assert(offsetof(Fragment, in_storage) == 12, "storage flag at 12");
static_assert(offsetof(Fragment, data) == 16, "data at 16");

#define kEpochStep (UINT64_C(1) << 56)
#define kEpochByteMask UINT64_C(0xFF00000000000000)
#define kReadCountMask UINT64_C(0x00FFFFFF00000000)

/* Chunk storage of chunk size s: free list, then 32 chunks of s bytes. */
enum {
  kChunkCount = 32,
  kStorageNextOffset = 0,      /* 32 x u8 */
  kStorageHeadOffset = 32,     /* u8, 32 = none free */
  kStoragePreparedOffset = 33, /* u8 */
  kStorageLockOffset = 36,     /* u32 spin lock */
  kStorageChunksOffset = 40,
  kChunkMaskOffset = 0,    /* u32 receivers still holding the chunk */
  kChunkPayloadOffset = 8,
};

/* Longest message this peer sends or accepts; longer ones read from shared
 * memory are dropped. */
enum { kMaxMessageSize = 1024 * 1024 };

/* Chunk size for a message of `length` bytes: the payload (size - 8) holds it. */
static inline size_t ChunkSizeFor(size_t length) { return ((length + 7) & ~(size_t)1023) + 1024; }
static inline size_t StorageSizeFor(size_t chunk_size) { return kChunkCount * chunk_size + kStorageChunksOffset; }

/* The protocol's counters live in shared memory and are used only through
 * lock-free atomics of the same width. */
static_assert(ATOMIC_INT_LOCK_FREE == 2 && ATOMIC_LLONG_LOCK_FREE == 2, "lock-free atomics");
static_assert(sizeof(_Atomic uint64_t) == 8 && _Alignof(_Atomic uint64_t) == 8, "plain 64-bit atomics");
static_assert(sizeof(_Atomic uint32_t) == 4, "plain 32-bit atomics");

static inline _Atomic uint32_t* SharedU32(uint8_t* base, size_t offset) { return (_Atomic uint32_t*)(base + offset); }
static inline _Atomic uint64_t* SharedU64(uint8_t* base, size_t offset) { return (_Atomic uint64_t*)(base + offset); }

#endif
