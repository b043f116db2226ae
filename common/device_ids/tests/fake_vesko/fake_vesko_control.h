// The control block of the test stand-in for the maker's device-identifier
// library "vesko.dll": the test sets what its exports "a1", "b" and "c" answer
// and reads how often and with what they were called. A test reaches the
// block of a loaded copy through the copy's export "fake_vesko_control".
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int kFakeVeskoRecordSize = 70;
inline constexpr int kFakeVeskoTextSize = 512;

struct FakeVeskoControl {
  // Behaviour.
  int a1_refusals = 0;  // so many calls of "a1" answer a1_refusal_code first
  int a1_refusal_code = 9;
  int b_result = 0;  // what "b" answers; on 0 it writes b_record
  char b_record[kFakeVeskoRecordSize] = {};
  char c_record[kFakeVeskoRecordSize] = {};  // what the callbacks of "c" receive

  // Calls.
  std::atomic<int> a1_calls{0};
  std::atomic<int> b_calls{0};
  std::atomic<int> c_calls{0};
  // Arguments of the last "a1": the key, the pointer-sized value, whether both
  // unnamed texts were empty, the configuration text and the flag.
  char a1_app_key[kFakeVeskoTextSize] = {};
  intptr_t a1_zero = -1;
  bool a1_empty_texts = false;
  char a1_config[kFakeVeskoTextSize] = {};
  bool a1_flag = false;
  // Of the last "b" and "c".
  char b_app_key[kFakeVeskoTextSize] = {};
  int b_size = 0;
  char c_app_key[kFakeVeskoTextSize] = {};
};

using FakeVeskoControlExport = FakeVeskoControl* (*)();
// Calls every callback "c" was given so far, on a thread of the library's,
// and returns when they have run.
using FakeVeskoAnswerExport = void (*)();
