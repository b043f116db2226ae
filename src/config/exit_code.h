// The run's result code, written by the install thread, the front-ends and
// the start-up, and frozen when the front-end exits: a job thread that is
// left running after the exit's bounded wait can no longer change the code
// the process ends with.
#pragma once

#include <atomic>
#include <cstdint>

class ExitCode {
 public:
  ExitCode() = default;
  ExitCode(const ExitCode&) = delete;
  ExitCode& operator=(const ExitCode&) = delete;

  int32_t Get() const { return CodeOf(word_.load(std::memory_order_acquire)); }

  // Stores `code`; false, and nothing stored, once the code is frozen.
  bool Set(int32_t code) {
    return Update([code](int32_t) { return code; });
  }
  // Stores `code` only over success (0); false when frozen or not success.
  bool SetIfSuccess(int32_t code) {
    bool was_success = false;
    const bool open = Update([code, &was_success](int32_t current) {
      was_success = current == 0;
      return was_success ? code : current;
    });
    return open && was_success;
  }

  // Freezes the code as `decide(current code)` in one step; later freezes
  // keep the first. Returns the frozen code.
  template <typename Decide>
  int32_t Freeze(Decide decide) {
    uint64_t seen = word_.load(std::memory_order_acquire);
    uint64_t frozen_word = 0;
    do {
      if (seen & kFrozenBit) return CodeOf(seen);
      frozen_word = WordOf(decide(CodeOf(seen))) | kFrozenBit;
    } while (!word_.compare_exchange_weak(seen, frozen_word, std::memory_order_acq_rel));
    return CodeOf(frozen_word);
  }
  int32_t Freeze() {
    return Freeze([](int32_t code) { return code; });
  }
  bool frozen() const { return (word_.load(std::memory_order_acquire) & kFrozenBit) != 0; }

  // Tests that run the exit more than once: the code may change again.
  void ThawForTesting() { word_.fetch_and(~kFrozenBit, std::memory_order_acq_rel); }

 private:
  static constexpr uint64_t kFrozenBit = uint64_t{1} << 32;
  static int32_t CodeOf(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
  static uint64_t WordOf(int32_t code) { return static_cast<uint32_t>(code); }

  // Replaces the code by `next(current)` unless frozen; false when frozen.
  template <typename Next>
  bool Update(Next next) {
    uint64_t seen = word_.load(std::memory_order_acquire);
    do {
      if (seen & kFrozenBit) return false;
    } while (!word_.compare_exchange_weak(seen, WordOf(next(CodeOf(seen))), std::memory_order_acq_rel));
    return true;
  }

  // The code in the low 32 bits, the frozen flag above them: one word, so a
  // store cannot slip in between a check and the freeze.
  std::atomic<uint64_t> word_{0};
};
