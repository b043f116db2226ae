#include "ipc/process_facts.h"

#include <chrono>

#include "foundation/privileges.h"

namespace ipc {

bool RunsElevated() {
  static const bool elevated = IsProcessElevated();
  return elevated;
}

std::uint64_t CurrentTimeMicroseconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count());
}

}  // namespace ipc
