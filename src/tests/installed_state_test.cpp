// When the product counts as installed fully: each row sets up a product of
// its own (versions, programs, the store's interface library, the brand code,
// the record of an install that has not ended) and reads the rules afresh.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "stub";
}

struct ProductSetup {
  const wchar_t* engine_version;  // nullptr: none recorded
  bool programs;                  // the store's and the engine's programs present
  bool ui_library;
  int64_t brand_code;             // 0: none recorded
  const wchar_t* main_version;    // nullptr: none recorded
  const wchar_t* pending_record = nullptr;  // the record of an install that has not ended
};

// Writes the product the row describes and returns what the probes read.
bool InstalledFully(const ProductSetup& setup, bool& installed) {
  const MultiInst& settings = MultiInst::Instance();
  if (setup.engine_version) {
    RegWriteString(HKEY_CURRENT_USER, RegView::k64, settings.GetRegKey(ProductType::kApplication), L"Version",
                   setup.engine_version);
  }
  if (setup.main_version) {
    RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, settings.GetRegKey(ProductType::kMainProduct), L"Version",
                   setup.main_version);
  }
  if (setup.brand_code != 0) {
    RegWriteQword(HKEY_CURRENT_USER, RegView::k64, settings.GetRegKey(ProductType::kApplication), L"BrandCode",
                  setup.brand_code);
  }
  const fs::path folder = settings.GetProductDir(ProductType::kApplication, true);
  if (setup.programs) {
    Touch(folder / L"PelloraStore.exe");
    Touch(folder / L"Pellora.exe");
  }
  if (setup.ui_library) Touch(folder / L"store_ui_dll.dll");
  if (setup.pending_record) {
    RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, settings.GetRegKey(ProductType::kMainProduct),
                   L"PendingInstallSteps", setup.pending_record);
  }
  installed = ComputeProductInstalled();
  return ComputeInstalledFully(installed);
}

}  // namespace

TEST(InstalledState, FullyInstalledRule) {
  struct Case {
    const char* what;
    ProductSetup setup;
    bool installed, fully;
  };
  const Case cases[] = {
      {"nothing recorded", {nullptr, true, true, 0, L"3.0.50.0"}, false, false},
      {"programs missing", {L"3.0.95.0", false, true, 0, L"3.0.50.0"}, false, false},
      {"interface library present", {L"3.0.95.0", true, true, 10, L"3.0.95.0"}, true, true},
      {"library missing, brand without it", {L"3.0.50.0", true, false, 10, L"3.0.50.0"}, true, false},
      {"library missing, other brand, old store", {L"3.0.50.0", true, false, 11, L"3.0.50.0"}, true, true},
      {"library missing, last store without it", {L"3.0.86.99", true, false, 0, L"3.0.86.99"}, true, true},
      {"library missing, first store with it", {L"3.0.87.0", true, false, 0, L"3.0.87.0"}, true, false},
      {"library missing, newer store", {L"3.0.95.0", true, false, 0, L"3.0.95.0"}, true, false},
      {"library missing, no main version", {L"3.0.95.0", true, false, 0, nullptr}, true, true},
      // An install that has not ended: not installed, whatever its record holds.
      {"an install not ended", {L"3.0.95.0", true, true, 10, L"3.0.95.0", LR"({"form":2})"}, false, false},
      {"an install not ended, its record unreadable", {L"3.0.95.0", true, false, 0, nullptr, L"{"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TestProduct product;
    bool installed = false;
    EXPECT_EQ(InstalledFully(c.setup, installed), c.fully);
    EXPECT_EQ(installed, c.installed);
  }
}
