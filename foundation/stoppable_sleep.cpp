#include "foundation/stoppable_sleep.h"

#include <algorithm>
#include <thread>

namespace {

// How soon a pause notices a stop.
constexpr std::chrono::milliseconds kStopCheckSlice{20};

}  // namespace

void SleepUnlessStopped(std::chrono::milliseconds pause, std::stop_token stop) {
  const auto end = std::chrono::steady_clock::now() + pause;
  while (!stop.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kStopCheckSlice));
  }
}
