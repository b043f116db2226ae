// The messages of the two-process stress test: writer and sequence number
// first, then bytes that depend on both, in sizes that take every path of a
// send (one fragment, a chunk, or a run of fragments when chunks run out).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ipc/transport/tests/transport_test_support.h"

namespace transport_test {

inline std::vector<std::uint8_t> StressMessage(std::uint32_t writer, std::uint32_t sequence) {
  static constexpr std::size_t kSizes[] = {8, 40, 64, 100, 200};
  const std::size_t size = kSizes[(writer + sequence) % std::size(kSizes)];
  std::vector<std::uint8_t> message = Pattern(size, writer * 100003u + sequence);
  std::memcpy(message.data(), &writer, sizeof writer);
  std::memcpy(message.data() + sizeof writer, &sequence, sizeof sequence);
  return message;
}

}  // namespace transport_test
