// The machine's hardware facts that reports and server requests carry,
// gathered once per process on first use.
#pragma once

#include <string>

struct HardwareSummary {
  static const HardwareSummary& Instance();

  int cpu_count = 0;        // hardware threads
  int memory_gb = 0;        // installed memory in GiB
  std::string arch;         // GetNativeSystemInfo's view
  std::string native_arch;  // ARM64 also under emulation
  std::string cpu_vendor;   // "Unknown", "Intel", "AMD" or "Other"
  std::string cpu_brand;
  std::string os_version;   // "major.minor.build"

 private:
  HardwareSummary();
};
