/*
 * Checks how GraphicInfoDetector loads the stored graphics facts and how ClassifyGpuVendor maps
 * vendor and renderer strings. Each registry test sets up a TestProduct, whose key() roots the
 * GraphicInfo sub-keys, and writes values in one or both roots. It then constructs a fresh
 * detector, whose constructor does all the loading, and compares the fields. The classifier table
 * calls ClassifyGpuVendor directly, without the registry.
 */
#include "common/probes/graphic_info_detector.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "common/probes/gpu_vendor.h"
#include "foundation/registry.h"
#include "tests/support/test_product.h"

namespace {

// The OpenGL source, the one read with dxdiag false.
std::wstring OpenglKey(const test_support::TestProduct& product) {
  return product.key() + L"\\Env\\GraphicInfo\\PelloraAssistant.exe";
}
// The adapters' source, the one read with dxdiag true.
std::wstring DxdiagKey(const test_support::TestProduct& product) {
  return product.key() + L"\\Env\\GraphicInfo\\dxdiag.exe";
}

// With both roots empty, the strings are empty, the card count floors at 1 and the class is
// UNKNOWN; done stays false until WaitOpenglInfo settles the facts.
TEST(GraphicInfoDetector, NothingStoredGivesEmptyFactsOneCardAndUnknownVendor) {
  test_support::TestProduct product;
  GraphicInfoDetector detector;
  EXPECT_EQ(detector.opengl_vendor, "");
  EXPECT_EQ(detector.opengl_renderer, "");
  EXPECT_EQ(detector.opengl_version, "") << "the \"0.0.0\" of construction is replaced";
  EXPECT_EQ(detector.opengl_major_version, 0);
  EXPECT_EQ(detector.opengl_driver_version, "");
  EXPECT_EQ(detector.second_gc_renderer, "");
  EXPECT_EQ(detector.graphic_card_count, 1);
  EXPECT_EQ(detector.vendor_class, "UNKNOWN");
  EXPECT_FALSE(detector.opengl_info_complete);

  EXPECT_FALSE(detector.done());
  detector.WaitOpenglInfo();  // returns at once: nothing is probed
  EXPECT_TRUE(detector.done());
}

// Every read falls back to HKEY_LOCAL_MACHINE here; all five OpenGL values plus a recognized
// vendor make opengl_info_complete true.
TEST(GraphicInfoDetector, ValuesOnlyUnderTheMachineRootAreFound) {
  test_support::TestProduct product;
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, OpenglKey(product), L"OpenglVendor", L"Intel");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, OpenglKey(product), L"OpenglRenderer", L"Intel(R) UHD Graphics 630");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, OpenglKey(product), L"OpenglVersion", L"4.6.0 - Build 31.0.101");
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, OpenglKey(product), L"OpenglMajorVersion", 4);
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, OpenglKey(product), L"OpenglMinorVersion", 6);
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, DxdiagKey(product), L"OpenglDriverVersion", L"31.0.101.2111");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, DxdiagKey(product), L"OpenglDriverPublishDate", L"2022/7/20");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, DxdiagKey(product), L"SecondGCVendor", L"NVIDIA");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, DxdiagKey(product), L"SecondGCRenderer", L"NVIDIA GeForce RTX 3060");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, DxdiagKey(product), L"SecondGCDriverVersion", L"31.0.15.1694");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, DxdiagKey(product), L"SecondGCDriverPublishDate", L"2022/8/1");
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, DxdiagKey(product), L"GraphicCardCount", 2);

  GraphicInfoDetector detector;
  EXPECT_EQ(detector.opengl_vendor, "Intel");
  EXPECT_EQ(detector.opengl_renderer, "Intel(R) UHD Graphics 630");
  EXPECT_EQ(detector.opengl_version, "4.6.0 - Build 31.0.101");
  EXPECT_EQ(detector.opengl_major_version, 4);
  EXPECT_EQ(detector.opengl_minor_version, 6);
  EXPECT_EQ(detector.vendor_class, "Intel");
  EXPECT_TRUE(detector.opengl_info_complete);
  EXPECT_EQ(detector.opengl_driver_version, "31.0.101.2111");
  EXPECT_EQ(detector.opengl_driver_publish_date, "2022/7/20");
  EXPECT_EQ(detector.second_gc_vendor, "NVIDIA");
  EXPECT_EQ(detector.second_gc_renderer, "NVIDIA GeForce RTX 3060");
  EXPECT_EQ(detector.second_gc_driver_version, "31.0.15.1694");
  EXPECT_EQ(detector.second_gc_driver_publish_date, "2022/8/1");
  EXPECT_EQ(detector.graphic_card_count, 2);
}

// The fallback is per value: a non-empty user string wins, while an empty user string or a zero
// user QWORD falls back to the machine's value (renderer, major 4). A non-zero user QWORD wins, so
// minor is 6, not 5.
TEST(GraphicInfoDetector, TheUserRootWinsUnlessItsValueIsEmptyOrZero) {
  test_support::TestProduct product;
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, OpenglKey(product), L"OpenglVendor", L"NVIDIA Corporation");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, OpenglKey(product), L"OpenglVendor", L"Intel");
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, OpenglKey(product), L"OpenglRenderer", L"");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, OpenglKey(product), L"OpenglRenderer", L"GeForce GTX 1050");
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, OpenglKey(product), L"OpenglMajorVersion", 0);
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, OpenglKey(product), L"OpenglMajorVersion", 4);
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, OpenglKey(product), L"OpenglMinorVersion", 6);
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, OpenglKey(product), L"OpenglMinorVersion", 5);
  // A value of another type counts as absent.
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, DxdiagKey(product), L"GraphicCardCount", L"7");
  // The user root's string "7" is ignored, so the machine's 3 is used.
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, DxdiagKey(product), L"GraphicCardCount", 3);

  GraphicInfoDetector detector;
  EXPECT_EQ(detector.opengl_vendor, "NVIDIA Corporation");
  EXPECT_EQ(detector.opengl_renderer, "GeForce GTX 1050");
  EXPECT_EQ(detector.opengl_major_version, 4);
  EXPECT_EQ(detector.opengl_minor_version, 6);
  EXPECT_EQ(detector.vendor_class, "NVIDIA");
  EXPECT_FALSE(detector.opengl_info_complete) << "no OpenGL version stored";
  EXPECT_EQ(detector.graphic_card_count, 3);
}

// Stored counts of 0, 1 and negative numbers collapse to 1; 2 and above pass through unchanged.
TEST(GraphicInfoDetector, CardCountBelowTwoCountsOne) {
  const struct {
    int64_t stored;
    int count;
  } cases[] = {{0, 1}, {1, 1}, {-4, 1}, {2, 2}, {3, 3}};
  for (const auto& c : cases) {
    test_support::TestProduct product;
    RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, DxdiagKey(product), L"GraphicCardCount", c.stored);
    // A fresh temporary detector per case, since loading happens only in the constructor.
    EXPECT_EQ(GraphicInfoDetector().graphic_card_count, c.count) << c.stored;
  }
}

// The rows pin the classifier's results: a renderer can decide the class when the vendor string is
// empty or names another vendor, all-lower-case vendor and renderer strings give UNKNOWN, and
// vendors not in the table give UNKNOWN.
TEST(GraphicInfoDetector, VendorClassifierTable) {
  const struct {
    const char* vendor;
    const char* renderer;
    const char* vendor_class;
  } cases[] = {
      {"NVIDIA Corporation", "GeForce RTX 3060/PCIe/SSE2", "NVIDIA"},
      {"ATI Technologies Inc.", "AMD Radeon(TM) Graphics", "AMD"},
      {"ATI Technologies Inc.", "", "AMD"},
      {"", "Radeon RX 580", "AMD"},
      {"Advanced Micro Devices", "AMD Radeon Pro", "AMD"},
      {"Intel", "Intel(R) Iris(R) Xe Graphics", "Intel"},
      {"Intel", "NVIDIA GeForce MX450", "NVIDIA"},
      {"Qualcomm", "Adreno (TM) 690", "Qualcomm"},
      {"Microsoft Corporation", "GDI Generic", "Microsoft"},
      {"MICROSOFT", "Basic Render Driver", "Microsoft"},
      {"nvidia", "geforce", "UNKNOWN"},
      {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "UNKNOWN"},
      {"", "", "UNKNOWN"},
  };
  for (const auto& c : cases) {
    // The streamed pair names the failing row.
    EXPECT_EQ(ClassifyGpuVendor(c.vendor, c.renderer), c.vendor_class) << c.vendor << " / " << c.renderer;
  }
}

}  // namespace
