// Names of the transport's kernel objects. Every process of the product
// derives them the same way, so they are part of the contract between the
// processes and must stay byte for byte as they are.
#pragma once

#include <string>
#include <string_view>

namespace ipc::names {

// Namespace prefixes of the kernel names (a bare name lands in "Local").
inline constexpr std::string_view kGlobalPrefix = "Global\\";
inline constexpr std::string_view kLocalPrefix = "Local\\";

// Segments: kernel name = prefix + kSegment + segment name.
inline constexpr std::string_view kSegment = "__IPC_SHM__";

// Condition parts, each followed by the condition name.
inline constexpr std::string_view kConditionSemaphore = "_cond_sem_";
inline constexpr std::string_view kConditionLock = "_cond_lock_";
inline constexpr std::string_view kConditionCounter = "_cond_shm_";

// Waiter parts, each followed by the waiter name; the lock has no prefix.
inline constexpr std::string_view kWaiterCondition = "_waiter_cond_";
inline constexpr std::string_view kWaiterLock = "_waiter_lock_";

// Objects of a channel, each followed by the channel name.
inline constexpr std::string_view kConnectionWaiter = "__CC_CONN__";
inline constexpr std::string_view kWriterWaiter = "__WT_CONN__";
inline constexpr std::string_view kReaderWaiter = "__RD_CONN__";
inline constexpr std::string_view kMessageIdCounter = "__AC_CONN__";
// The queue segment's name carries the fragment size and alignment of the
// layout (64 data bytes, 8-byte fields).
inline constexpr std::string_view kQueue = "__QU_CONN__64__8__";

// Objects every process of the product shares.
inline constexpr std::string_view kConnectionIdCounter = "__CA_CONN__";
// Followed by the chunk size in decimal digits; always in "Global".
inline constexpr std::string_view kChunkStorage = "__CHUNK_INFO__";

inline std::string_view prefix(bool global) { return global ? kGlobalPrefix : kLocalPrefix; }

inline std::string join(std::string_view a, std::string_view b) {
  std::string result;
  result.reserve(a.size() + b.size());
  result.append(a).append(b);
  return result;
}

// Kernel name of the segment `name` in the namespace `global` selects.
inline std::string segment_kernel_name(std::string_view name, bool global) {
  return join(join(prefix(global), kSegment), name);
}

inline std::string queue_segment_name(std::string_view channel) { return join(kQueue, channel); }
inline std::string chunk_storage_name(std::size_t chunk_size) {
  return join(kChunkStorage, std::to_string(chunk_size));
}

}  // namespace ipc::names
