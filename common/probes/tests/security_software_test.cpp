#include "common/probes/security_software.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/console_command.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace {

constexpr wchar_t kValue[] = L"SecuritySoftwareType";

TEST(SecuritySoftware, SumOfVendorCodesTable) {
  const struct {
    std::vector<std::wstring> names;
    int sum;
  } cases[] = {
      {{}, 0},
      {{L"Windows Defender"}, 0},
      {{L"Halvex Antivirus"}, 1},
      {{L"Halvex Antivirus", L"360安全卫士"}, 11},
      // Two keys in one name: the first in the table's order counts alone.
      {{L"金山毒霸 for 360"}, 100},
      {{L"Halvex 瑞星"}, 1000},
      // One vendor twice counts once.
      {{L"360杀毒", L"360安全卫士", L"360 Total Security"}, 10},
      {{L"瑞星杀毒", L"金山毒霸", L"Halvex", L"360安全卫士", L"火绒安全"}, 11111},
      // Keys are matched with their letter case.
      {{L"halvex", L"HALVEX Antivirus"}, 0},
      {{L"", L"火绒"}, 10000},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& name : c.names) names += WideToUtf8(name) + "|";
    EXPECT_EQ(SumSecurityVendorCodes(c.names), c.sum) << names;
  }
}

TEST(SecuritySoftware, DetectionStoresTheSumAndAFailedQueryStoresZero) {
  test_support::TestProduct product;
  SetSecurityProductSourceForTesting([] { return std::vector<std::wstring>{L"Halvex", L"360安全卫士"}; });
  DetectSecuritySoftware();
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kValue, -1), 11);

  // Security Center's real query: Wine has no such namespace.
  SetSecurityProductSourceForTesting({});
  EXPECT_TRUE(SecurityProductNames().empty());
  DetectSecuritySoftware();
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kValue, -1), 0);
}

TEST(SecuritySoftware, OutsideTheStoreNothingIsDetectedAndTheFoundValueIsKept) {
  test_support::TestProduct product;
  std::atomic<int> queries{0};
  SetSecurityProductSourceForTesting([&] {
    ++queries;
    return std::vector<std::wstring>{L"Halvex"};
  });

  EXPECT_EQ(GetSecuritySoftwareType(), 0) << "nothing stored yet";
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kValue, 10100);
  EXPECT_EQ(GetSecuritySoftwareType(), 10100) << "looked again: nothing was cached while absent";
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kValue, 1);
  EXPECT_EQ(GetSecuritySoftwareType(), 10100) << "kept once found";
  EXPECT_EQ(queries, 0) << "only the store detects";
  SetSecurityProductSourceForTesting({});
}

TEST(SecuritySoftware, TheStoresProcessDetectsInTheBackground) {
  test_support::TestProduct product;
  // The runner under the store's name, in a letter case of its own.
  const std::filesystem::path folder = test_support::MakeTempFolder(L"store");
  const std::filesystem::path store = folder / L"pellorastore.EXE";
  std::filesystem::copy_file(test_support::ExeFolder() / L"probe_runner.exe", store);
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kValue, 11);

  const std::string output = RunCommandCaptureOutput(
      WideToUtf8(L"\"" + store.wstring() + L"\" security " + MultiInst::Instance().product_name()));
  // The first call answers with what an earlier run stored; the detection,
  // whose Security Center query fails under Wine, stores 0.
  EXPECT_EQ(output, "first=11 stored=0");
  std::filesystem::remove_all(folder);
}

}  // namespace
