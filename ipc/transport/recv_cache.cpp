/*
 * Reassembles messages per thread: one map holds each partial buffer by connection and message id,
 * and a second, per connection, holds the bytes charged and the start order of its messages. start
 * makes room by dropping stale, same-id or oldest entries, callers fill the buffer through find,
 * and finish hands it out. Every removal goes through erase, which keeps both maps in step.
 */
#include "ipc/transport/recv_cache.h"

#include <windows.h>

#include <cstdlib>
#include <utility>

#include "ipc/transport/chunk_storage.h"

namespace ipc {
namespace {

constexpr std::size_t kPruneAbove = 1024;
constexpr std::uint32_t kStaleDistance = 8192;

// Each message counts its size plus 1,024 bytes: a 100-byte message counts 1,124.
std::size_t charge(std::size_t size) { return size + kPartialEntryCost; }

}  // namespace

recv_cache::entry::entry(entry&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(other.size), filled(other.filled), started(other.started) {}

recv_cache::entry& recv_cache::entry::operator=(entry&& other) noexcept {
  // Without this check, self-assignment would free the buffer and then take the freed pointer.
  if (this != &other) {
    std::free(data);
    data = std::exchange(other.data, nullptr);
    size = other.size;
    filled = other.filled;
    started = other.started;
  }
  return *this;
}

recv_cache::entry::~entry() { std::free(data); }

// Each thread's table hangs off a fiber-local slot whose callback deletes it
// when the thread ends. (With this toolchain's static thread runtime, a
// thread_local object with a destructor corrupts the heap at thread exit.)
recv_cache& recv_cache::this_thread() {
  static const DWORD slot = FlsAlloc([](void* table) { delete static_cast<recv_cache*>(table); });
  // When no fiber-local slot can be had, each thread gets a table that is never freed.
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

recv_cache::entry_map::iterator recv_cache::erase(entry_map::iterator where) {
  // The connection's state goes with its last message, so held_bytes then reports 0.
  const auto state = connections_.find(connection_of(where->first));
  if (state != connections_.end()) {
    state->second.held -= charge(where->second.size);
    state->second.by_age.erase(where->second.started);
    if (state->second.by_age.empty()) connections_.erase(state);
  }
  return entries_.erase(where);
}

recv_cache::entry* recv_cache::find(std::uint32_t connection, std::uint32_t msg_id) {
  auto found = entries_.find(key(connection, msg_id));
  return found == entries_.end() ? nullptr : &found->second;
}

recv_cache::entry* recv_cache::start(std::uint32_t connection, std::uint32_t msg_id, std::size_t size) {
  if (size > kMaxMessageSize) return nullptr;
  if (entries_.size() > kPruneAbove) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      const auto other = static_cast<std::uint32_t>(it->first);
      // Plain difference of the 32-bit ids: ids 10 and 9,000 lie 8,990 apart, past 8,192, so the
      // other entry is dropped.
      const std::uint32_t distance = other > msg_id ? other - msg_id : msg_id - other;
      it = connection_of(it->first) == connection && distance > kStaleDistance ? erase(it) : std::next(it);
    }
  }
  // A restarted id drops the old buffer and its charge before the new one is counted.
  if (auto same = entries_.find(key(connection, msg_id)); same != entries_.end()) erase(same);
  // Looked up again each round because erase removes the state with its last message;
  // by_age.begin() is the oldest. With three 1 MiB messages held (3,148,800 charged), another adds
  // 1,049,600, passes 4 MiB, and the oldest goes.
  for (auto state = connections_.find(connection);
       state != connections_.end() && state->second.held + charge(size) > kMaxPartialBytes;
       state = connections_.find(connection)) {
    erase(entries_.find(key(connection, state->second.by_age.begin()->second)));
  }

  entry fresh;
  fresh.data = static_cast<std::uint8_t*>(std::malloc(size));
  // The charge is added only after allocation succeeds; entries dropped above stay dropped.
  if (!fresh.data) return nullptr;
  fresh.size = size;
  fresh.started = next_start_++;
  connection_state& state = connections_[connection];
  state.held += charge(size);
  state.by_age.emplace(fresh.started, msg_id);
  return &entries_.emplace(key(connection, msg_id), std::move(fresh)).first->second;
}

buffer recv_cache::finish(std::uint32_t connection, std::uint32_t msg_id) {
  auto found = entries_.find(key(connection, msg_id));
  if (found == entries_.end()) return {};
  // Nulling the entry's pointer keeps its destructor from freeing the bytes the buffer now owns.
  buffer result = buffer::adopt(std::exchange(found->second.data, nullptr), found->second.size);
  erase(found);
  return result;
}

void recv_cache::forget(std::uint32_t connection) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = connection_of(it->first) == connection ? erase(it) : std::next(it);
  }
}

std::size_t recv_cache::held_bytes(std::uint32_t connection) const {
  const auto state = connections_.find(connection);
  return state == connections_.end() ? 0 : state->second.held;
}

}  // namespace ipc
