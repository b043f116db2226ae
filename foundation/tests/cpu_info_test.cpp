#include "cpu_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>

#include "hardware_summary.h"
#include "os_info.h"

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

TEST(CpuInfo, ThisMachineAnswersConsistently) {
  EXPECT_EQ(IsCpuVirtualizationSupported(), CpuVirtualizationSupportFrom(ReadCpuid));
  EXPECT_EQ(IsHyperVEnabled(), HyperVEnabledFrom(ReadCpuid));
  const int state = GetVirtualizationState();
  EXPECT_TRUE(state == -1 || state == 0 || state == 1);

  const HardwareSummary& summary = HardwareSummary::Instance();
  EXPECT_EQ(&summary, &HardwareSummary::Instance());
  EXPECT_GT(summary.cpu_count, 0);
  EXPECT_GT(summary.memory_gb, 0);
  EXPECT_EQ(summary.arch, "x64");
  EXPECT_EQ(summary.native_arch, "x64");
  EXPECT_EQ(summary.cpu_brand, GetCpuBrand());
  EXPECT_TRUE(std::regex_match(summary.os_version, std::regex(R"(\d+\.\d+\.\d+)"))) << summary.os_version;
  EXPECT_EQ(summary.os_version, GetOsVersionString());
  EXPECT_EQ(IsWindows7(), summary.os_version.rfind("6.1.", 0) == 0);
}

TEST(OsInfo, ArchitectureNamesByCode) {
  const std::pair<int, const char*> names[] = {{0, "x86"}, {5, "ARM"},      {6, "IA64"},
                                               {9, "x64"}, {12, "ARM64"}, {7, "Unknown"}};
  for (const auto& [code, name] : names) EXPECT_EQ(ProcessorArchitectureName(code), name) << code;
}
