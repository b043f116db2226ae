/*
 * Measures single processes. CPU share comes from a cached ProcessCpuUsage sampler per process id,
 * retried with pauses. Private memory comes from walking the process's address space region by
 * region and summing the qualifying sizes.
 */
#include "common/feedback/process_usage.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/process_cpu_usage.h"

namespace {

constexpr int kCpuSampleAttempts = 3;
constexpr std::chrono::milliseconds kCpuSamplePause{250};

// One sampler per process id ever measured. Never destroyed: the diagnosis
// thread may still measure while the process exits.
struct Samplers {
  std::mutex mutex;
  std::map<DWORD, std::unique_ptr<ProcessCpuUsage>> by_process;
};

Samplers& ProcessSamplers() {
  static Samplers* const samplers = new Samplers;
  return *samplers;
}

}  // namespace

int GetProcessCpuUsage(DWORD process_id) {
  if (process_id == 0) return -1;
  Samplers& samplers = ProcessSamplers();
  // The lock is held through the sleeps, so a process that never gives a sample holds up every
  // other caller for about 750 ms.
  std::lock_guard lock(samplers.mutex);
  // operator[] inserts an empty slot for a new id, filled on the next line; entries are never
  // erased.
  std::unique_ptr<ProcessCpuUsage>& sampler = samplers.by_process[process_id];
  if (!sampler) sampler = std::make_unique<ProcessCpuUsage>(process_id);
  for (int attempt = 0; attempt < kCpuSampleAttempts; ++attempt) {
    const int usage = sampler->Get();
    if (usage != -1) return usage;
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + kCpuSamplePause);
  }
  return -1;
}

uint64_t GetProcessPrivateMemoryKB(HANDLE process) {
  uint64_t total = 0;
  uintptr_t address = 0;
  MEMORY_BASIC_INFORMATION region{};
  while (VirtualQueryEx(process, reinterpret_cast<const void*>(address), &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT &&
        (region.Type == MEM_PRIVATE ||
         (region.Type == MEM_IMAGE && (region.Protect == PAGE_READWRITE || region.Protect == PAGE_WRITECOPY)))) {
      total += region.RegionSize;
    }
    const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;  // wrapped around the address space
    address = next;
  }
  // Bytes to KiB, rounded down: 6,000 bytes give 5.
  return total >> 10;
}
