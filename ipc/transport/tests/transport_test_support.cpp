/*
 * Helpers for the transport tests. UniqueName and Pattern supply channel names and message bytes.
 * FreeChunkCount and WaitForReceiver open the shared queue, waiter or storage themselves and
 * inspect them. EndlessWriter runs Run on its own thread, which shares stop_, count_, mutex_ and
 * changed_ with the test thread. The destructor sets stop_ and joins that thread, and WaitForCount
 * lets a test wait until a given number of writes is done.
 */
#include "ipc/transport/tests/transport_test_support.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <set>

#include "ipc/transport/chunk_storage.h"
#include "ipc/transport/object_names.h"
#include "ipc/transport/queue.h"
#include "ipc/transport/shm.h"
#include "ipc/transport/waiter.h"

namespace transport_test {

std::string UniqueName(std::string_view tag) {
  // The atomic counter keeps names distinct between threads of one process, and the process id
  // keeps them distinct between processes.
  static std::atomic<unsigned> counter{0};
  return "pellora-test-" + std::string(tag) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(GetTickCount64());
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // The seed is mixed in first, so patterns for different seeds differ from the first byte on.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // XOR with the position makes even a repeating state give different bytes at different
    // offsets.
    bytes[i] = static_cast<std::uint8_t>((state >> 16) ^ i);
  }
  return bytes;
}

int FreeChunkCount(std::size_t chunk_size) {
  shm::handle storage;
  // Returns -1 when the storage cannot be acquired, which is the same value as a damaged list.
  if (!storage.acquire(ipc::names::chunk_storage_name(chunk_size), ipc::chunk_storage_size(chunk_size), true)) {
    return -1;
  }
  const auto& header = *static_cast<const ipc::chunk_storage_header*>(storage.get());
  std::set<int> seen;
  // The walk stops on kChunkCount, and the set rejects any id seen twice, so a cycle in the list
  // ends with -1 instead of looping forever.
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
  // Only a satisfied wait counts, so a timeout, quit or interrupt all return false.
  return connections.wait_for([&] { return queue.connections() != 0; }, timeout_ms) ==
         ipc::waiter::wait_result::satisfied;
}

EndlessWriter::EndlessWriter(std::string channel, bool global, EndlessWrites kind, std::chrono::milliseconds interval,
                             std::chrono::milliseconds longest)
    : thread_([=, this] { Run(channel, global, kind, interval, longest); }) {}

EndlessWriter::~EndlessWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Waking Run here ends its interval wait at once, so join does not wait out a whole interval.
  changed_.notify_all();
  thread_.join();
}

bool EndlessWriter::WaitForCount(std::uint32_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Run bumps count_ under mutex_ before notifying, so this predicate cannot miss a write between
  // its check and its sleep.
  return changed_.wait_for(lock, timeout, [&] { return count_.load() >= count; });
}

void EndlessWriter::Run(std::string channel, bool global, EndlessWrites kind, std::chrono::milliseconds interval,
                        std::chrono::milliseconds longest) {
  ipc::queue queue;
  ipc::waiter writers, readers;
  if (!queue.open(channel, global) || !writers.open(ipc::names::join(ipc::names::kWriterWaiter, channel), global) ||
      !readers.open(ipc::names::join(ipc::names::kReaderWaiter, channel), global)) {
    // If any open fails, the thread ends with count_ still at 0.
    return;
  }
  // A connection id no channel of the tests draws.
  constexpr std::uint32_t kForeignSender = 0x7FFFFFF0;
  constexpr std::int32_t kMessageLength = static_cast<std::int32_t>(ipc::kMaxMessageSize);
  const std::int32_t damaged_remains[] = {-64, INT32_MIN, kMessageLength};  // sizes 0, below 0, over 1 MiB
  const auto end = std::chrono::steady_clock::now() + longest;
  std::unique_lock lock(mutex_);
  // wait_for returns true only once stop_ is set, so each interval that passes without a stop does
  // one more write.
  for (std::uint32_t i = 0; !changed_.wait_for(lock, interval, [&] { return stop_; }); ++i) {
    if (std::chrono::steady_clock::now() >= end) return;
    // The lock is dropped during the write, so the destructor can set stop_ without waiting for a
    // push to finish.
    lock.unlock();
    switch (kind) {
      case EndlessWrites::kDamagedSizes:
        // i % 3 cycles through the three damaged sizes: i = 0 gives -64, 1 gives INT32_MIN, 2
        // gives the full message length.
        queue.push(ipc::make_fragment(kForeignSender, 7000 + i, damaged_remains[i % 3], "x", 1), 1, 0, writers,
                   readers);
        break;
      case EndlessWrites::kWakesOnly: readers.broadcast(); break;
      case EndlessWrites::kUnfinishedMessage:
        // Every write uses id 7000, and the third argument falls by 64 each time: kMessageLength -
        // 64, then kMessageLength - 128, and so on.
        queue.push(ipc::make_fragment(kForeignSender, 7000, kMessageLength - 64 - static_cast<std::int32_t>(64 * i),
                                      "abcdefgh", 8),
                   8, 0, writers, readers);
        break;
    }
    lock.lock();
    count_.fetch_add(1);
    changed_.notify_all();
  }
}

}  // namespace transport_test
