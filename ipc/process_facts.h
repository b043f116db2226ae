// Facts about this process that the message layer stamps on what it sends:
// its elevation (which also picks the namespace of its own objects) and the
// wall-clock time of sending.
#pragma once

#include <cstdint>

namespace ipc {

// Worked out at the first call and reused.
bool RunsElevated();

// Microseconds since 1970-01-01 00:00 UTC (system clock).
std::uint64_t CurrentTimeMicroseconds();

}  // namespace ipc
