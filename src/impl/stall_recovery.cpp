/*
 * Pure decisions over download speed reports, whose counters the caller owns and only
 * NextStallStep changes; also the displayed percentage and the kit's thread count.
 */
#include "src/impl/stall_recovery.h"

#include <algorithm>

#include "src/impl/install_constants.h"

using namespace install_constants;

StallStep NextStallStep(StallCounters& counters, int64_t speed, bool user_paused) {
  StallStep step;
  if (user_paused) {
    counters.idle_count = 0;
    counters.last_speed = speed;
    return step;
  }
  // A zero report right after one with data only resets the run. For speeds 500, 0, 0 the idle
  // count is 0 after the second report and 1 after the third.
  if (speed != 0 || counters.last_speed != 0) {
    counters.idle_count = 0;
  } else {
    ++counters.idle_count;
    if (counters.idle_count % kIdleReportsPerStep == 0) step.offset_increase = kStallOffsetStep;
    if (counters.idle_count > kIdleReportsPerStall) {
      ++counters.stall_count;
      counters.idle_count = 0;
      if (counters.stall_count > kStallsBeforeRestart) {
        counters.stall_count = 0;
        step.action = StallAction::kRestart;
      } else {
        step.action = StallAction::kPauseAndResume;
      }
    }
  }
  counters.last_speed = speed;
  return step;
}

double DisplayedPercent(double stall_offset, int64_t total, int64_t downloaded, uint64_t listed_size) {
  const double size = total > 0 ? static_cast<double>(total) : static_cast<double>(listed_size);
  // With total 0, listed_size 200 and downloaded 50, the kit's share is 25. An offset of 10 gives
  // 35, unless that exceeds the ceiling, in which case 25 alone is shown.
  const double own = size > 0 ? std::clamp(static_cast<double>(downloaded) * 100.0 / size, 0.0, 100.0) : 0.0;
  const double lifted = stall_offset + own;
  return lifted > kStallOffsetCeiling ? own : lifted;
}

std::optional<int> KitThreadCount(int64_t hardware_threads) {
  if (hardware_threads < 1) return 1;
  if (hardware_threads > kMaxKitThreads) return std::nullopt;
  return static_cast<int>(hardware_threads);
}
