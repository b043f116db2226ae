#include "ipc/transport/chunk_storage.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>

#include "ipc/transport/object_names.h"
#include "ipc/transport/shm.h"
#include "ipc/transport/transport_output.h"

namespace ipc {
namespace {

static_assert(std::atomic_ref<std::uint8_t>::is_always_lock_free);

// The process's views of the storages, one per chunk size, each mapped at
// its first use and kept until the process ends.
class chunk_storages {
 public:
  static chunk_storages& instance() {
    // Never destroyed: detached threads may still release chunks at exit.
    static auto* storages = new chunk_storages;
    return *storages;
  }

  // The mapped storage of `chunk_size`, or null when it cannot be opened.
  shm::handle* find(std::size_t chunk_size) {
    {
      scoped_shared_lock reading(lock_);
      auto found = storages_.find(chunk_size);
      if (found != storages_.end()) return found->second.get();
    }
    scoped_lock<rw_spin_lock> writing(lock_);
    auto found = storages_.find(chunk_size);
    if (found != storages_.end()) return found->second.get();
    auto storage = std::make_unique<shm::handle>();
    if (!storage->acquire(names::chunk_storage_name(chunk_size), chunk_storage_size(chunk_size), true)) {
      fail_line("[chunk_storages] chunk_shm.id_info_.acquire failed: chunk_size = %zd\n", chunk_size);
      return nullptr;
    }
    return storages_.emplace(chunk_size, std::move(storage)).first->second.get();
  }

 private:
  rw_spin_lock lock_;
  std::map<std::size_t, std::unique_ptr<shm::handle>> storages_;
};

// A mapped storage of one chunk size.
class storage_view {
 public:
  static storage_view of_message(std::size_t size) {
    if (size == 0 || size > kMaxMessageSize) return {};
    const std::size_t chunk_size = chunk_size_for(size);
    return storage_view(chunk_storages::instance().find(chunk_size), chunk_size);
  }

  bool valid() const { return memory_ != nullptr; }
  chunk_storage_header& header() const { return *reinterpret_cast<chunk_storage_header*>(memory_); }

  // The chunk, or null when the id is out of range or the chunk does not lie
  // wholly inside the mapped view.
  chunk_header* chunk(std::int32_t id) const {
    if (!valid() || id < 0 || id >= kChunkCount) return nullptr;
    const std::size_t offset = sizeof(chunk_storage_header) + static_cast<std::size_t>(id) * chunk_size_;
    if (offset + chunk_size_ > mapped_size_) return nullptr;
    return reinterpret_cast<chunk_header*>(static_cast<std::uint8_t*>(memory_) + offset);
  }

  void free(std::int32_t id) const {
    chunk_storage_header& head = header();
    scoped_lock<spin_lock> locked(head.lock);
    head.next[id] = head.head;
    head.head = static_cast<std::uint8_t>(id);
  }

  // Drops the bits `keep` does not hold from the chunk's receivers and frees
  // the chunk when this empties them (only then, so a chunk is never put on
  // the free list twice).
  void drop_receivers(std::int32_t id, std::uint32_t keep) const {
    chunk_header* entry = chunk(id);
    if (!entry) return;
    std::atomic_ref<std::uint32_t> receivers(entry->receivers);
    std::uint32_t old = receivers.load();
    for (std::uint32_t k = 0; !receivers.compare_exchange_weak(old, old & keep);) backoff(k);
    if (old != 0 && (old & keep) == 0) free(id);
  }

 private:
  storage_view() = default;
  storage_view(shm::handle* storage, std::size_t chunk_size)
      : memory_(storage ? storage->get() : nullptr),
        mapped_size_(storage ? storage->size() : 0),
        chunk_size_(chunk_size) {}

  void* memory_ = nullptr;
  std::size_t mapped_size_ = 0;
  std::size_t chunk_size_ = 0;
};

constexpr std::uint8_t kListPrefixSize = offsetof(chunk_storage_header, padding);

bool all_zero(const void* bytes, std::size_t size) {
  const auto* begin = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    if (begin[i] != 0) return false;
  }
  return true;
}

}  // namespace

storage_chunk acquire_storage(std::size_t size, std::uint32_t receivers) {
  const storage_view storage = storage_view::of_message(size);
  if (!storage.valid()) return {};
  chunk_storage_header& head = storage.header();
  std::int32_t id = -1;
  {
    scoped_lock<spin_lock> locked(head.lock);
    // The first process to use this chunk size builds the free list.
    if (head.prepared == 0 && all_zero(&head, kListPrefixSize)) {
      for (std::uint8_t i = 0; i < kChunkCount; ++i) head.next[i] = i + 1;
    }
    head.prepared = 1;
    if (head.head < kChunkCount) {
      id = head.head;
      head.head = head.next[id];
    }
  }
  chunk_header* chunk = storage.chunk(id);
  if (!chunk) return {};
  std::atomic_ref<std::uint32_t>(chunk->receivers).store(receivers);
  return {id, chunk + 1};
}

void* find_storage(std::int32_t id, std::size_t size) {
  if (id < 0) {
    fail_line("[find_storage] id is invalid: id = %ld, size = %zd\n", static_cast<long>(id), size);
    return nullptr;
  }
  chunk_header* chunk = storage_view::of_message(size).chunk(id);
  return chunk ? chunk + 1 : nullptr;
}

void recycle_storage(const recycle_record& record, std::size_t size) {
  if (record.id < 0) {
    fail_line("[recycle_storage] id is invalid: id = %ld, size = %zd\n", static_cast<long>(record.id), size);
    return;
  }
  storage_view::of_message(size).drop_receivers(record.id, record.connections & ~record.receiver_bit);
}

void give_back_storage(std::int32_t id, std::size_t size) {
  const storage_view storage = storage_view::of_message(size);
  chunk_header* chunk = storage.chunk(id);
  if (!chunk) return;
  std::atomic_ref<std::uint32_t>(chunk->receivers).store(0);
  storage.free(id);
}

void release_overwritten_storage(std::int32_t id, std::size_t size, std::uint32_t not_read,
                                 std::uint32_t connections) {
  storage_view::of_message(size).drop_receivers(id, connections & ~not_read);
}

}  // namespace ipc
