#include "foundation/cpu_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "foundation/hardware_summary.h"
#include "foundation/os_info.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"

namespace {

// A processor described leaf by leaf; unlisted leaves answer zeros.
class FakeCpu {
 public:
  FakeCpu& Leaf(uint32_t leaf, CpuidRegisters registers) {
    leaves_[leaf] = registers;
    return *this;
  }
  // Vendor text in EBX, EDX, ECX order (leaf 0) with the highest leaf in EAX.
  FakeCpu& Vendor(const char* text, uint32_t highest_leaf = 0x16) {
    CpuidRegisters r{highest_leaf};
    std::memcpy(&r.ebx, text, 4);
    std::memcpy(&r.edx, text + 4, 4);
    std::memcpy(&r.ecx, text + 8, 4);
    return Leaf(0, r);
  }
  // A hypervisor: leaf 1 ECX bit 31, and its vendor in EBX, ECX, EDX order.
  FakeCpu& Hypervisor(const char* text, uint32_t highest_leaf, uint32_t interface, uint32_t features_ebx) {
    leaves_[1].ecx |= 1u << 31;
    CpuidRegisters r{highest_leaf};
    std::memcpy(&r.ebx, text, 4);
    std::memcpy(&r.ecx, text + 4, 4);
    std::memcpy(&r.edx, text + 8, 4);
    return Leaf(0x40000000, r).Leaf(0x40000001, {interface}).Leaf(0x40000003, {0, features_ebx});
  }
  CpuidReader Reader() const {
    return [leaves = leaves_](uint32_t leaf) {
      const auto found = leaves.find(leaf);
      return found == leaves.end() ? CpuidRegisters{} : found->second;
    };
  }

 private:
  std::map<uint32_t, CpuidRegisters> leaves_;
};

constexpr uint32_t kHvSignature = 0x31237648;  // "Hv#1"
constexpr uint32_t kRootPartition = 1u << 11;

}  // namespace

TEST(CpuInfo, VendorAndHardwareVirtualisationByVendor) {
  struct Case {
    const char* label;
    FakeCpu cpu;
    int vendor, virtualization;
  };
  const Case cases[] = {
      {"Intel with VMX", FakeCpu().Vendor("GenuineIntel").Leaf(1, {0, 0, 1u << 5}), 1, 1},
      {"Intel without VMX", FakeCpu().Vendor("GenuineIntel").Leaf(0x80000001, {0, 0, 1u << 2}), 1, 0},
      {"AMD with SVM", FakeCpu().Vendor("AuthenticAMD").Leaf(0x80000001, {0, 0, 1u << 2}), 2, 1},
      {"AMD without SVM", FakeCpu().Vendor("AuthenticAMD").Leaf(1, {0, 0, 1u << 5}), 2, 0},
      {"other vendor", FakeCpu().Vendor("HygonGenuine").Leaf(1, {0, 0, 1u << 5}), 3, -1},
      {"no standard leaves", FakeCpu().Vendor("GenuineIntel", 0), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CpuVendorFrom(c.cpu.Reader()), c.vendor) << c.label;
    EXPECT_EQ(CpuVirtualizationSupportFrom(c.cpu.Reader()), c.virtualization) << c.label;
  }
  EXPECT_STREQ(CpuVendorName(0), "Unknown");
  EXPECT_STREQ(CpuVendorName(2), "AMD");
  EXPECT_STREQ(CpuVendorName(3), "Other");
}

TEST(CpuInfo, HyperVOnlyAsMicrosoftsRootPartition) {
  struct Case {
    const char* label;
    FakeCpu cpu;
    int expected;
  };
  const Case cases[] = {
      {"root partition", FakeCpu().Hypervisor("Microsoft Hv", 0x40000005, kHvSignature, kRootPartition), 1},
      {"guest partition", FakeCpu().Hypervisor("Microsoft Hv", 0x4000000B, kHvSignature, 0), 0},
      {"other hypervisor", FakeCpu().Hypervisor("KVMKVMKVM\0\0\0", 0x40000010, kHvSignature, kRootPartition), 0},
      {"too few leaves", FakeCpu().Hypervisor("Microsoft Hv", 0x40000004, kHvSignature, kRootPartition), 0},
      {"other interface", FakeCpu().Hypervisor("Microsoft Hv", 0x40000005, 0x31237649, kRootPartition), 0},
      {"no hypervisor bit", FakeCpu().Leaf(0x40000000, {0x40000005}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HyperVEnabledFrom(c.cpu.Reader()), c.expected) << c.label;
}

TEST(CpuInfo, VirtualisationStateCombinesHyperVSupportAndFirmware) {
  struct Case {
    int hyper_v, support;
    bool firmware;
    int expected;
  };
  const Case cases[] = {{1, -1, false, 1}, {0, -1, true, -1}, {0, 1, true, 1},
                        {0, 1, false, 0},  {0, 0, true, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(VirtualizationStateFrom(c.hyper_v, c.support, c.firmware), c.expected)
        << c.hyper_v << " " << c.support << " " << c.firmware;
  }
}

TEST(CpuInfo, BrandIsTheTextUpToItsFirstNul) {
  const char text[] = "  Fake(R) CPU @ 3.00GHz";  // leading blanks stay
  uint32_t words[12] = {};
  std::memcpy(words, text, sizeof text);
  FakeCpu cpu;
  for (uint32_t i = 0; i < 3; ++i) {
    cpu.Leaf(0x80000002 + i, {words[4 * i], words[4 * i + 1], words[4 * i + 2], words[4 * i + 3]});
  }
  EXPECT_EQ(CpuBrandFrom(cpu.Reader()), text);
}

namespace {

// What Windows itself recorded about this machine's processors and system,
// read independently of the probes.
constexpr wchar_t kProcessorsKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor";
constexpr wchar_t kFirstProcessorKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr wchar_t kWindowsVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

DWORD RegistryDword(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size), ERROR_SUCCESS)
      << WideToUtf8(name);
  return value;
}

DWORD RegistrySubKeyCount(const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return 0;
  DWORD count = 0;
  RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(opened);
  return count;
}

}  // namespace

TEST(CpuInfo, ThisMachineAgreesWithWhatWindowsRecordsOfIt) {
  const std::string vendor_id =
      WideToUtf8(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kFirstProcessorKey, L"VendorIdentifier", L""));
  ASSERT_FALSE(vendor_id.empty());
  const int expected_vendor = vendor_id == "GenuineIntel"   ? kCpuVendorIntel
                              : vendor_id == "AuthenticAMD" ? kCpuVendorAmd
                                                            : kCpuVendorOther;
  EXPECT_EQ(CpuVendorFrom(ReadCpuid), expected_vendor) << vendor_id;
  const std::string recorded_brand =
      WideToUtf8(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kFirstProcessorKey, L"ProcessorNameString", L""));
  ASSERT_FALSE(Trimmed(recorded_brand).empty());
  EXPECT_EQ(Trimmed(GetCpuBrand()), Trimmed(recorded_brand));

  // Only Intel's and AMD's extensions are known; firmware that enabled
  // virtualisation implies a processor that has it.
  const int support = IsCpuVirtualizationSupported();
  EXPECT_EQ(support == -1, expected_vendor == kCpuVendorOther) << support;
  if (IsProcessorFeaturePresent(PF_VIRT_FIRMWARE_ENABLED)) EXPECT_EQ(support, 1);
  if (IsHyperVEnabled() == 1) EXPECT_EQ(GetVirtualizationState(), 1);

  const HardwareSummary& summary = HardwareSummary::Instance();
  EXPECT_EQ(&summary, &HardwareSummary::Instance());
  EXPECT_EQ(summary.cpu_vendor, CpuVendorName(expected_vendor));
  EXPECT_EQ(Trimmed(summary.cpu_brand), Trimmed(recorded_brand));
  EXPECT_EQ(static_cast<DWORD>(summary.cpu_count), RegistrySubKeyCount(kProcessorsKey));
  EXPECT_GT(summary.memory_gb, 0);
  EXPECT_EQ(summary.arch, "x64");
  EXPECT_EQ(summary.native_arch, "x64");
  const std::string recorded_version =
      std::to_string(RegistryDword(kWindowsVersionKey, L"CurrentMajorVersionNumber")) + "." +
      std::to_string(RegistryDword(kWindowsVersionKey, L"CurrentMinorVersionNumber")) + "." +
      WideToUtf8(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kWindowsVersionKey, L"CurrentBuildNumber", L""));
  EXPECT_EQ(summary.os_version, recorded_version);
  EXPECT_EQ(IsWindows7(), summary.os_version.rfind("6.1.", 0) == 0);
}

TEST(OsInfo, ArchitectureNamesByCode) {
  const std::pair<int, const char*> names[] = {{0, "x86"}, {5, "ARM"},      {6, "IA64"},
                                               {9, "x64"}, {12, "ARM64"}, {7, "Unknown"}};
  for (const auto& [code, name] : names) EXPECT_EQ(ProcessorArchitectureName(code), name) << code;
}
