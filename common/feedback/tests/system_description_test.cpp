// The system description's texts, the adapters' list and the process
// measurements.
#include "common/feedback/system_description.h"

#include <gtest/gtest.h>

#include "common/feedback/display_adapters.h"
#include "common/feedback/process_usage.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "tests/support/test_product.h"

TEST(SystemDescription, WindowsIsNamedByItsVersionBuildAndWidth) {
  const struct {
    NtVersion version;
    int architecture;
    const wchar_t* display_version;
    const wchar_t* name;
  } cases[] = {
      {{10, 0, 19045}, PROCESSOR_ARCHITECTURE_AMD64, L"22H2", L"Microsoft Windows 10 64位 22H2"},
      {{10, 0, 21999}, PROCESSOR_ARCHITECTURE_INTEL, L"21H2", L"Microsoft Windows 10 32位 21H2"},
      {{10, 0, 22000}, PROCESSOR_ARCHITECTURE_AMD64, L"21H2", L"Microsoft Windows 11 64位 21H2"},
      {{10, 0, 22631}, PROCESSOR_ARCHITECTURE_ARM64, L"23H2", L"Microsoft Windows 11 23H2"},
      {{6, 3, 9600}, PROCESSOR_ARCHITECTURE_AMD64, L"", L"Microsoft Windows 8.1 64位 "},
      {{6, 2, 9200}, PROCESSOR_ARCHITECTURE_AMD64, L"", L"Microsoft Windows 8 64位 "},
      {{6, 1, 7601}, PROCESSOR_ARCHITECTURE_AMD64, L"", L"Microsoft Windows 7 64位 "},
      {{6, 0, 6002}, PROCESSOR_ARCHITECTURE_AMD64, L"", L"Microsoft Windows  64位 "},
      {{0, 0, 0}, PROCESSOR_ARCHITECTURE_UNKNOWN, L"", L"Microsoft Windows  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OsVersionName(c.version, c.architecture, c.display_version), c.name)
        << c.version.major << "." << c.version.minor << "." << c.version.build;
  }
  EXPECT_TRUE(GetOsVersionName().starts_with(L"Microsoft Windows "));
}

TEST(SystemDescription, MemoryIsAvailableRoundedDownOverTotalRoundedUp) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  EXPECT_EQ(MemoryText(kGiB * 72 / 10, kGiB * 158 / 10), L"7GB（可用）/ 16GB（总内存）");
  EXPECT_EQ(MemoryText(kGiB * 16, kGiB * 16), L"16GB（可用）/ 16GB（总内存）");
  EXPECT_EQ(MemoryText(kGiB - 1, kGiB + 1), L"0GB（可用）/ 2GB（总内存）");
  EXPECT_EQ(MemoryText(0, 0), L"");
}

TEST(SystemDescription, ThePerformanceSettingIsNamedFromItsQword) {
  test_support::TestProduct product;
  const std::wstring key = product.key() + L"\\Settings\\Common";
  EXPECT_EQ(GetPerformanceMode(), L"") << "no value";
  const struct {
    int64_t value;
    const wchar_t* name;
  } cases[] = {{0, L"高"}, {1, L"中"}, {2, L"低"}, {3, L"自定义"}, {4, L""}, {-1, L""}};
  for (const auto& c : cases) {
    ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, key, L"PerformanceMode", c.value));
    EXPECT_EQ(GetPerformanceMode(), c.name) << c.value;
  }
  const DWORD one = 1;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"PerformanceMode", REG_DWORD, &one, sizeof one),
            ERROR_SUCCESS);
  EXPECT_EQ(GetPerformanceMode(), L"") << "a REG_DWORD is not the setting";
}

TEST(SystemDescription, NinePairsInOrderWithTheProductsVersionFolderAndOpenGlVersion) {
  test_support::TestProduct product;
  // What the graphics detector finds when it is made, on its first use here.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, product.key() + L"\\Env\\GraphicInfo\\PelloraAssistant.exe",
                             L"OpenglVersion", L"4.6.0 - Build 31.0.101"));
  const SystemDescription description = GetSystemDescription();
  const wchar_t* labels[] = {L"操作系统",   L"CPU型号", L"主板",    L"内存",    L"显卡型号",
                             L"OpenGL版本", L"Kro版本", L"Kro路径", L"性能配置"};
  ASSERT_EQ(description.size(), std::size(labels));
  for (size_t i = 0; i < description.size(); ++i) EXPECT_EQ(description[i].first, labels[i]);
  EXPECT_TRUE(description[0].second.starts_with(L"Microsoft Windows "));
  EXPECT_FALSE(description[1].second.empty()) << "the processor's name through WMI";
  EXPECT_NE(description[3].second.find(L"GB（总内存）"), std::wstring::npos);
  EXPECT_EQ(description[5].second, L"4.6.0 - Build 31.0.101");
  EXPECT_EQ(description[6].second, L"1.0.0.0");
  EXPECT_EQ(description[7].second, MultiInst::Instance().GetProductDir(ProductType::kApplication, false));
  EXPECT_EQ(description[8].second, L"");
}

TEST(DisplayAdapters, EachAdapterWithItsDriverDateOnALineOfItsOwn) {
  EXPECT_EQ(JoinGpuModels({{L"Adapter A", L"1-1-2024"}, {L"Adapter B", L""}}), L"Adapter A(1-1-2024)\nAdapter B()");
  EXPECT_EQ(JoinGpuModels({{L"Only", L"2-2-2022"}}), L"Only(2-2-2022)");
  EXPECT_EQ(JoinGpuModels({}), L"");
}

TEST(ProcessUsage, NoProcessMeasuresAtOnceAndThisProcessHasPrivateMemory) {
  EXPECT_EQ(GetProcessCpuUsage(0), -1);
  EXPECT_GT(GetProcessPrivateMemoryKB(GetCurrentProcess()), 0u);
  EXPECT_EQ(GetProcessPrivateMemoryKB(nullptr), 0u);
}
