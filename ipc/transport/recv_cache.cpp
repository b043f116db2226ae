#include "transport/recv_cache.h"

#include <windows.h>

#include <cstdlib>
#include <utility>

namespace ipc {
namespace {

constexpr std::size_t kPruneAbove = 1024;
constexpr std::uint32_t kStaleDistance = 8192;

}  // namespace

recv_cache::entry::entry(entry&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(other.size), filled(other.filled) {}

recv_cache::entry& recv_cache::entry::operator=(entry&& other) noexcept {
  if (this != &other) {
    std::free(data);
    data = std::exchange(other.data, nullptr);
    size = other.size;
    filled = other.filled;
  }
  return *this;
}

recv_cache::entry::~entry() { std::free(data); }

// Each thread's table hangs off a fiber-local slot whose callback deletes it
// when the thread ends. (With this toolchain's static thread runtime, a
// thread_local object with a destructor corrupts the heap at thread exit.)
recv_cache& recv_cache::this_thread() {
  static const DWORD slot = FlsAlloc([](void* table) { delete static_cast<recv_cache*>(table); });
  if (slot == FLS_OUT_OF_INDEXES) {
    thread_local recv_cache* leaked = new recv_cache;  // a plain pointer: never torn down
    return *leaked;
  }
  auto* table = static_cast<recv_cache*>(FlsGetValue(slot));
  if (!table) {
    table = new recv_cache;
    FlsSetValue(slot, table);
  }
  return *table;
}

recv_cache::entry* recv_cache::find(std::uint32_t connection, std::uint32_t msg_id) {
  auto found = entries_.find(key(connection, msg_id));
  return found == entries_.end() ? nullptr : &found->second;
}

recv_cache::entry* recv_cache::start(std::uint32_t connection, std::uint32_t msg_id, std::size_t size) {
  if (entries_.size() > kPruneAbove) {
    std::erase_if(entries_, [&](const auto& item) {
      if (static_cast<std::uint32_t>(item.first >> 32) != connection) return false;
      const auto other = static_cast<std::uint32_t>(item.first);
      const std::uint32_t distance = other > msg_id ? other - msg_id : msg_id - other;
      return distance > kStaleDistance;
    });
  }
  entry fresh;
  fresh.data = static_cast<std::uint8_t*>(std::malloc(size));
  if (!fresh.data) return nullptr;
  fresh.size = size;
  auto [where, added] = entries_.insert_or_assign(key(connection, msg_id), std::move(fresh));
  return &where->second;
}

buffer recv_cache::finish(std::uint32_t connection, std::uint32_t msg_id) {
  auto found = entries_.find(key(connection, msg_id));
  if (found == entries_.end()) return {};
  entry& done = found->second;
  buffer result = buffer::adopt(std::exchange(done.data, nullptr), done.size);
  entries_.erase(found);
  return result;
}

void recv_cache::forget(std::uint32_t connection) {
  std::erase_if(entries_, [&](const auto& item) { return static_cast<std::uint32_t>(item.first >> 32) == connection; });
}

}  // namespace ipc
