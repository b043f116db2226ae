// The share of the whole machine's processor time that one process uses,
// sampled at most every 250 ms; for the diagnosis log's process lines.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class ProcessCpuUsage {
 public:
  explicit ProcessCpuUsage(DWORD process_id) : process_id_(process_id) {}

  // Per cent of all processors' time between the last two samples; -1 until
  // two samples exist. A call while another samples returns the last usage.
  int16_t Get();

 private:
  uint64_t last_system_kernel_ = 0;
  uint64_t last_system_user_ = 0;
  uint64_t last_process_kernel_ = 0;
  uint64_t last_process_user_ = 0;
  std::atomic<int16_t> usage_{-1};
  uint64_t last_sample_ms_ = 0;
  DWORD process_id_;
  std::atomic<int32_t> busy_{0};
};
