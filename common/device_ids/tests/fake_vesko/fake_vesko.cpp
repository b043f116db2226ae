// A stand-in for the maker's device-identifier library, for tests only: the
// three exports with the library's signatures, answering as the test set in
// the control block. Never part of the product. Built with
// FAKE_VESKO_WITHOUT_INIT it lacks "a1".
#include <windows.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/device_ids/tests/fake_vesko/fake_vesko_control.h"

namespace {

using Callback = void (*)(const char* record);

FakeVeskoControl control;
std::mutex held_mutex;
std::vector<Callback> held_callbacks;

void CopyText(char (&target)[kFakeVeskoTextSize], const char* text) {
  strncpy(target, text ? text : "", kFakeVeskoTextSize - 1);
}

}  // namespace

extern "C" {

__declspec(dllexport) FakeVeskoControl* fake_vesko_control() { return &control; }

#ifndef FAKE_VESKO_WITHOUT_INIT
__declspec(dllexport) int a1(const char* app_key, intptr_t zero, const char* empty_1, const char* config,
                             const char* empty_2, bool flag) {
  ++control.a1_calls;
  CopyText(control.a1_app_key, app_key);
  control.a1_zero = zero;
  control.a1_empty_texts = empty_1 && empty_2 && !*empty_1 && !*empty_2;
  CopyText(control.a1_config, config);
  control.a1_flag = flag;
  if (control.a1_refusals > 0) {
    --control.a1_refusals;
    return control.a1_refusal_code;
  }
  return 0;
}
#endif

__declspec(dllexport) int b(const char* app_key, char* buffer, int size) {
  ++control.b_calls;
  CopyText(control.b_app_key, app_key);
  control.b_size = size;
  if (control.b_result == 0 && size >= kFakeVeskoRecordSize) memcpy(buffer, control.b_record, kFakeVeskoRecordSize);
  return control.b_result;
}

__declspec(dllexport) int c(const char* app_key, Callback callback) {
  ++control.c_calls;
  CopyText(control.c_app_key, app_key);
  std::lock_guard lock(held_mutex);
  held_callbacks.push_back(callback);
  return 0;
}

__declspec(dllexport) void fake_vesko_answer() {
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(held_mutex);
    callbacks.swap(held_callbacks);
  }
  std::thread([&callbacks] {
    // The record lives only during the calls, as the library's does.
    char record[kFakeVeskoRecordSize];
    memcpy(record, control.c_record, sizeof record);
    for (Callback callback : callbacks) callback(record);
    memset(record, 0, sizeof record);
  }).join();
}

}  // extern "C"
