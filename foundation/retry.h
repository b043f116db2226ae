// Runs an operation until it succeeds, at most `times` tries, pausing
// `interval_ms` after every failed try (the last one included).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits between two tries; tests pass one that only records the pause.
using RetryPause = std::function<void(int interval_ms)>;

inline bool Retry(std::function<bool()> operation, int times, int interval_ms, const RetryPause& pause) {
  for (int i = 0; i < times; ++i) {
    if (operation()) return true;
    if (interval_ms > 0) pause(interval_ms);
  }
  return false;
}

inline void SleepForRetry(int interval_ms) { std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms)); }

inline bool Retry(std::function<bool()> operation, int times, int interval_ms) {
  return Retry(std::move(operation), times, interval_ms, SleepForRetry);
}
