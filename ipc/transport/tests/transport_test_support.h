// Helpers shared by the transport tests and their child program: unique
// object names, recognisable message bytes, a look into a chunk storage's
// free list, waiting until a channel has a receiver, and a writer that keeps
// waking a channel's readers without ever giving them a message.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace transport_test {

// A channel name no other test (or test process) uses.
std::string UniqueName(std::string_view tag);

// `size` bytes that depend on `seed` and on each byte's position.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed);

// Free chunks of the storage of `chunk_size`, walked from its head; -1 when
// the list repeats a chunk or holds an id out of range.
int FreeChunkCount(std::size_t chunk_size);

// Waits until channel `name` has a connected receiver.
bool WaitForReceiver(const std::string& name, bool global, std::uint32_t timeout_ms);

// What a process of the user can keep writing into a channel without ever
// completing a message; each write wakes the channel's readers, as a sender's
// does.
enum class EndlessWrites {
  kDamagedSizes,       // fragments whose sizes are out of range
  kWakesOnly,          // nothing written, the readers only woken
  kUnfinishedMessage,  // the fragments of one 1 MiB message, never its last
};

// Writes (or wakes) once every `interval` on a thread of its own, for at
// most `longest` (so a receive that never came back still lets a test end),
// until destroyed, which stops and joins the thread.
class EndlessWriter {
 public:
  EndlessWriter(std::string channel, bool global, EndlessWrites kind, std::chrono::milliseconds interval,
                std::chrono::milliseconds longest);
  ~EndlessWriter();
  EndlessWriter(const EndlessWriter&) = delete;
  EndlessWriter& operator=(const EndlessWriter&) = delete;

  // Writes done so far.
  std::uint32_t count() const { return count_.load(); }
  // Waits until `count` writes are done; false after `timeout`.
  bool WaitForCount(std::uint32_t count, std::chrono::milliseconds timeout);

 private:
  void Run(std::string channel, bool global, EndlessWrites kind, std::chrono::milliseconds interval,
           std::chrono::milliseconds longest);

  std::atomic<std::uint32_t> count_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace transport_test
