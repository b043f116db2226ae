#include "foundation/cpu_info.h"

#include <windows.h>
#include <cpuid.h>

#include <cstring>

namespace {

constexpr uint32_t kVendorLeaf = 0;
constexpr uint32_t kFeatureLeaf = 1;
constexpr uint32_t kExtendedFeatureLeaf = 0x80000001;
constexpr uint32_t kBrandLeaves[] = {0x80000002, 0x80000003, 0x80000004};
constexpr uint32_t kHypervisorVendorLeaf = 0x40000000;
constexpr uint32_t kHypervisorInterfaceLeaf = 0x40000001;
constexpr uint32_t kHypervisorFeatureLeaf = 0x40000003;
constexpr uint32_t kLowestHyperVTopLeaf = 0x40000005;

constexpr uint32_t kVmxBit = 1u << 5;             // leaf 1 ECX
constexpr uint32_t kSvmBit = 1u << 2;             // leaf 0x80000001 ECX
constexpr uint32_t kHypervisorPresentBit = 1u << 31;  // leaf 1 ECX
constexpr uint32_t kHvInterfaceSignature = 0x31237648;  // "Hv#1"
constexpr uint32_t kRootPartitionBit = 1u << 11;  // leaf 0x40000003 EBX (CreatePartitions)

constexpr char kIntel[] = "GenuineIntel";
constexpr char kAmd[] = "AuthenticAMD";
constexpr char kMicrosoftHv[] = "Microsoft Hv";

constexpr const char* kVendorNames[] = {"Unknown", "Intel", "AMD", "Other"};

// Twelve characters from three registers, in the order given.
std::string RegisterText(uint32_t first, uint32_t second, uint32_t third) {
  char text[12];
  std::memcpy(text, &first, 4);
  std::memcpy(text + 4, &second, 4);
  std::memcpy(text + 8, &third, 4);
  return std::string(text, sizeof text);
}

std::string VendorText(const CpuidReader& cpuid) {
  const CpuidRegisters r = cpuid(kVendorLeaf);
  return RegisterText(r.ebx, r.edx, r.ecx);
}

}  // namespace

CpuidRegisters ReadCpuid(uint32_t leaf) {
  CpuidRegisters r;
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

const char* CpuVendorName(int vendor_code) {
  return vendor_code >= 0 && vendor_code <= 3 ? kVendorNames[vendor_code] : kVendorNames[0];
}

std::string CpuBrandFrom(const CpuidReader& cpuid) {
  char brand[49] = {};
  for (int i = 0; i < 3; ++i) {
    const CpuidRegisters r = cpuid(kBrandLeaves[i]);
    const uint32_t words[] = {r.eax, r.ebx, r.ecx, r.edx};
    std::memcpy(brand + 16 * i, words, sizeof words);
  }
  return std::string(brand);
}

int CpuVendorFrom(const CpuidReader& cpuid) {
  if (cpuid(kVendorLeaf).eax < 1) return kCpuVendorUnknown;
  const std::string vendor = VendorText(cpuid);
  if (vendor == kIntel) return kCpuVendorIntel;
  if (vendor == kAmd) return kCpuVendorAmd;
  return kCpuVendorOther;
}

int CpuVirtualizationSupportFrom(const CpuidReader& cpuid) {
  const std::string vendor = VendorText(cpuid);
  if (vendor == kIntel) return (cpuid(kFeatureLeaf).ecx & kVmxBit) ? 1 : 0;
  if (vendor == kAmd) return (cpuid(kExtendedFeatureLeaf).ecx & kSvmBit) ? 1 : 0;
  return -1;
}

int HyperVEnabledFrom(const CpuidReader& cpuid) {
  if (!(cpuid(kFeatureLeaf).ecx & kHypervisorPresentBit)) return 0;
  const CpuidRegisters vendor = cpuid(kHypervisorVendorLeaf);
  if (vendor.eax < kLowestHyperVTopLeaf || RegisterText(vendor.ebx, vendor.ecx, vendor.edx) != kMicrosoftHv) {
    return 0;
  }
  if (cpuid(kHypervisorInterfaceLeaf).eax != kHvInterfaceSignature) return 0;
  return (cpuid(kHypervisorFeatureLeaf).ebx & kRootPartitionBit) ? 1 : 0;
}

int VirtualizationStateFrom(int hyper_v, int cpu_virtualization, bool firmware_enabled) {
  if (hyper_v == 1) return 1;
  if (cpu_virtualization == -1) return -1;
  return cpu_virtualization == 1 && firmware_enabled ? 1 : 0;
}

std::string GetCpuBrand() { return CpuBrandFrom(ReadCpuid); }

void GetCpuVendor(int& vendor_code, std::string& brand) {
  brand = CpuBrandFrom(ReadCpuid);
  vendor_code = CpuVendorFrom(ReadCpuid);
}

int IsCpuVirtualizationSupported() {
  static const int supported = CpuVirtualizationSupportFrom(ReadCpuid);
  return supported;
}

int IsHyperVEnabled() {
  static const int enabled = HyperVEnabledFrom(ReadCpuid);
  return enabled;
}

int GetVirtualizationState() {
  return VirtualizationStateFrom(IsHyperVEnabled(), IsCpuVirtualizationSupported(),
                                 IsProcessorFeaturePresent(PF_VIRT_FIRMWARE_ENABLED) != FALSE);
}
