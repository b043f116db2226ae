// Time elapsed since a point of the steady clock, in whole milliseconds, as
// the stage durations are reported.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The steady clock's time in nanoseconds, as start times are kept.
inline int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
