// How a download that stops receiving data is nudged along: while nothing
// arrives the displayed progress creeps up, a stalled download is paused and
// resumed to unstick its connections, and after repeated stalls it is
// restarted. These are pure decisions over the kit's speed reports; the job
// applies them to the download kit.
#pragma once

#include <cstdint>
#include <optional>

// What the decisions remember between speed reports of one archive.
struct StallCounters {
  int64_t last_speed = 0;
  int32_t idle_count = 0;   // reports in a row without data, after the first
  int32_t stall_count = 0;  // stalls since the last restart
};

enum class StallAction {
  kNone,
  kPauseAndResume,  // pause the kit, wait a moment, resume it
  kRestart,         // stop the kit so that the next attempt starts afresh
};

struct StallStep {
  double offset_increase = 0;  // percentage points for the displayed progress
  StallAction action = StallAction::kNone;
};

// One speed report (bytes since the previous one). Reports while the user
// holds the download paused are no stalls: they only end the idle run.
StallStep NextStallStep(StallCounters& counters, int64_t speed, bool user_paused);

// The percentage shown for one archive: the kit's own plus the stall offset,
// or the kit's own alone when the offset would lift it above 98. A kit that
// does not know the size yet (`total` 0) is measured against the size the
// component list gave; when neither is known the kit's share is 0.
double DisplayedPercent(double stall_offset, int64_t total, int64_t downloaded, uint64_t listed_size);

// The kit's connection count for a machine with `hardware_threads` threads:
// at least 1; none (keep the kit's setting) above the kit's limit of 100.
std::optional<int> KitThreadCount(int64_t hardware_threads);
