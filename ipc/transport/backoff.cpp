#include "ipc/transport/backoff.h"

#include <chrono>
#include <thread>

namespace ipc {
namespace {

constexpr std::uint32_t kPauseFrom = 4;
constexpr std::uint32_t kYieldFrom = 16;
constexpr std::uint32_t kWriterBit = 0x80000000u;

void sleep_one_millisecond() {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::milliseconds(1);
  do {
    std::this_thread::sleep_for(until - clock::now());
  } while (clock::now() < until);
}

}  // namespace

void backoff(std::uint32_t& k) {
  if (k < kPauseFrom) {
    // Try again at once.
  } else if (k < kYieldFrom) {
    YieldProcessor();
  } else if (k < kBackoffSleepFrom) {
    SwitchToThread();
  } else {
    sleep_one_millisecond();
  }
  if (k < kBackoffSleepFrom) ++k;
}

void spin_lock::lock() {
  std::atomic_ref<std::uint32_t> word(word_);
  for (std::uint32_t k = 0; word.exchange(1, std::memory_order_acquire) != 0;) backoff(k);
}

void spin_lock::unlock() { std::atomic_ref<std::uint32_t>(word_).store(0, std::memory_order_release); }

void rw_spin_lock::lock_shared() {
  for (std::uint32_t k = 0;; backoff(k)) {
    std::uint32_t old = word_.load(std::memory_order_relaxed);
    if (old & kWriterBit) continue;
    if (word_.compare_exchange_weak(old, old + 1, std::memory_order_acquire)) return;
  }
}

void rw_spin_lock::unlock_shared() { word_.fetch_sub(1, std::memory_order_release); }

void rw_spin_lock::lock() {
  std::uint32_t k = 0;
  // Take the writer bit first so no new reader gets in, then wait for the
  // readers inside to leave.
  for (;; backoff(k)) {
    std::uint32_t old = word_.load(std::memory_order_relaxed);
    if (old & kWriterBit) continue;
    if (word_.compare_exchange_weak(old, old | kWriterBit, std::memory_order_acquire)) break;
  }
  for (k = 0; (word_.load(std::memory_order_acquire) & ~kWriterBit) != 0;) backoff(k);
}

void rw_spin_lock::unlock() { word_.fetch_and(~kWriterBit, std::memory_order_release); }

}  // namespace ipc
