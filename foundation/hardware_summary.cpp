#include "foundation/hardware_summary.h"

#include <windows.h>

#include <thread>

#include "foundation/cpu_info.h"
#include "foundation/os_info.h"

namespace {

int InstalledMemoryGb() {
  ULONGLONG kilobytes = 0;
  if (GetPhysicallyInstalledSystemMemory(&kilobytes) && kilobytes != 0) return static_cast<int>(kilobytes >> 20);
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  constexpr ULONGLONG kGiB = 1ull << 30;
  return static_cast<int>((status.ullTotalPhys + kGiB - 1) / kGiB);
}

}  // namespace

const HardwareSummary& HardwareSummary::Instance() {
  // Never destroyed: the environment record is made from it on threads that
  // may still run while the process exits.
  static const HardwareSummary* const summary = new HardwareSummary;
  return *summary;
}

HardwareSummary::HardwareSummary()
    : cpu_count(static_cast<int>(std::thread::hardware_concurrency())),
      memory_gb(InstalledMemoryGb()),
      arch(GetProcessorArchitectureName(false)),
      native_arch(GetProcessorArchitectureName(true)) {
  int vendor_code = kCpuVendorUnknown;
  GetCpuVendor(vendor_code, cpu_brand);
  cpu_vendor = CpuVendorName(vendor_code);
  os_version = GetOsVersionString();
}
