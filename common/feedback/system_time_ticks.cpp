/*
 * Moves the FILETIME count from 1601 to 1970 by subtracting the span between them in ticks.
 */
#include "common/feedback/system_time_ticks.h"

#include <windows.h>

int64_t SystemTimeTicks() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  constexpr int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;
  return static_cast<int64_t>((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) - kTicksFrom1601To1970;
}
