#include "ipc/transport/tests/transport_test_support.h"

#include <windows.h>

#include <atomic>
#include <set>

#include "ipc/transport/chunk_storage.h"
#include "ipc/transport/object_names.h"
#include "ipc/transport/queue.h"
#include "ipc/transport/shm.h"
#include "ipc/transport/waiter.h"

namespace transport_test {

std::string UniqueName(std::string_view tag) {
  static std::atomic<unsigned> counter{0};
  return "pellora-test-" + std::string(tag) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(GetTickCount64());
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<std::uint8_t>((state >> 16) ^ i);
  }
  return bytes;
}

int FreeChunkCount(std::size_t chunk_size) {
  shm::handle storage;
  if (!storage.acquire(ipc::names::chunk_storage_name(chunk_size), ipc::chunk_storage_size(chunk_size), true)) {
    return -1;
  }
  const auto& header = *static_cast<const ipc::chunk_storage_header*>(storage.get());
  std::set<int> seen;
  for (int id = header.head; id != ipc::kChunkCount; id = header.next[id]) {
    if (id > ipc::kChunkCount || !seen.insert(id).second) return -1;
  }
  return static_cast<int>(seen.size());
}

bool WaitForReceiver(const std::string& name, bool global, std::uint32_t timeout_ms) {
  ipc::queue queue;
  ipc::waiter connections;
  if (!queue.open(name, global) || !connections.open(ipc::names::join(ipc::names::kConnectionWaiter, name), global)) {
    return false;
  }
  return connections.wait_for([&] { return queue.connections() != 0; }, timeout_ms) ==
         ipc::waiter::wait_result::satisfied;
}

}  // namespace transport_test
