// Runs an operation until it succeeds, at most `times` tries, pausing
// `interval_ms` after every failed try (the last one included).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

inline bool Retry(std::function<bool()> operation, int times, int interval_ms) {
  for (int i = 0; i < times; ++i) {
    if (operation()) return true;
    if (interval_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
  }
  return false;
}
