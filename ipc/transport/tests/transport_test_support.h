// Helpers shared by the transport tests and their child program: unique
// object names, recognisable message bytes, a look into a chunk storage's
// free list, and waiting until a channel has a receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

}  // namespace transport_test
