/*
 * Get samples system and process times at most every 250 ms (kMinSampleIntervalMs). It turns the
 * growth of the process's kernel and user time over the growth of all processors' time into a per
 * cent. The busy_ counter lets one caller sample while concurrent callers return the stored usage
 * at once, so the last_* fields are only touched by the sampling caller.
 */
#include "foundation/process_cpu_usage.h"

#include "foundation/scoped_handle.h"

namespace {

constexpr uint64_t kMinSampleIntervalMs = 250;

uint64_t ToUint64(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

int16_t ProcessCpuUsage::Get() {
  int16_t answer = usage_.load();
  // Only the caller that finds nobody sampling samples.
  if (busy_.fetch_add(1) != 0) {
    busy_.fetch_sub(1);
    return answer;
  }
  const uint64_t now = GetTickCount64();
  // A last_sample_ms_ of 0 means no sample yet, so the first call samples at once whatever the
  // interval.
  if (last_sample_ms_ == 0 || now - last_sample_ms_ > kMinSampleIntervalMs) {
    ScopedKernelHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process_id_));
    FILETIME idle{}, system_kernel{}, system_user{}, created{}, exited{}, process_kernel{}, process_user{};
    if (process && GetSystemTimes(&idle, &system_kernel, &system_user) &&
        GetProcessTimes(process.get(), &created, &exited, &process_kernel, &process_user)) {
      // The system's kernel time includes its idle time, so kernel + user is
      // all the processors' time.
      const uint64_t system_now = ToUint64(system_kernel) + ToUint64(system_user);
      const uint64_t process_now = ToUint64(process_kernel) + ToUint64(process_user);
      // The first sample only records times, and usage stays -1 until a second one gives a
      // difference.
      if (last_sample_ms_ != 0) {
        const uint64_t system_delta = system_now - (last_system_kernel_ + last_system_user_);
        const uint64_t process_delta = process_now - (last_process_kernel_ + last_process_user_);
        if (system_delta != 0) {
          // For example, if the process gained 100 units while all processors together gained 400,
          // the usage is 25; on four processors that is one processor kept fully busy. Fractions
          // are cut off by the cast.
          usage_.store(static_cast<int16_t>(static_cast<double>(process_delta) * 100.0 /
                                            static_cast<double>(system_delta)));
        }
      }
      last_system_kernel_ = ToUint64(system_kernel);
      last_system_user_ = ToUint64(system_user);
      last_process_kernel_ = ToUint64(process_kernel);
      last_process_user_ = ToUint64(process_user);
      last_sample_ms_ = now;
      answer = usage_.load();
    }
  }
  busy_.fetch_sub(1);
  return answer;
}
