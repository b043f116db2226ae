// The processor as CPUID describes it: vendor, brand, hardware virtualisation
// (VMX or SVM) and whether Windows runs under Hyper-V. The computations take a
// CPUID reader so tests can describe processors the machine does not have.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct CpuidRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
using CpuidReader = std::function<CpuidRegisters(uint32_t leaf)>;

// The CPUID instruction of this machine (sub-leaf 0).
CpuidRegisters ReadCpuid(uint32_t leaf);

// Vendor codes: 0 unknown (no standard leaves), 1 Intel, 2 AMD, 3 other.
enum CpuVendorCode : int { kCpuVendorUnknown = 0, kCpuVendorIntel = 1, kCpuVendorAmd = 2, kCpuVendorOther = 3 };
// "Unknown", "Intel", "AMD", "Other".
const char* CpuVendorName(int vendor_code);

// The brand text of leaves 0x80000002 to 0x80000004, up to its first NUL.
std::string GetCpuBrand();
void GetCpuVendor(int& vendor_code, std::string& brand);

// 1 supported, 0 not, -1 unknown vendor; computed once per process.
int IsCpuVirtualizationSupported();
// 1 when Windows runs as Hyper-V's root partition, else 0; computed once.
int IsHyperVEnabled();
// 1 Hyper-V or hardware virtualisation enabled in firmware, 0 not, -1 unknown.
int GetVirtualizationState();

// The computations behind the functions above, over any CPUID reader.
std::string CpuBrandFrom(const CpuidReader& cpuid);
int CpuVendorFrom(const CpuidReader& cpuid);
int CpuVirtualizationSupportFrom(const CpuidReader& cpuid);
int HyperVEnabledFrom(const CpuidReader& cpuid);
int VirtualizationStateFrom(int hyper_v, int cpu_virtualization, bool firmware_enabled);
