// The wall clock in milliseconds since 1970, as event times and request
// headers carry it.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t WallClockMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
