#include "src/config/installed_state.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "foundation/file_system.h"
#include "foundation/multi_inst.h"
#include "foundation/product_files.h"
#include "foundation/registry.h"
#include "foundation/version_compare.h"
#include "src/config/pending_install.h"

namespace {

constexpr int64_t kBrandCodeWithoutUiLibrary = 10;
// Stores older than this never had the interface library to lose.
constexpr wchar_t kFirstVersionWithUiLibrary[] = L"3.0.87.0";

// -1 while no test has set a state, else an InstalledState.
std::atomic<int> state_for_testing{-1};

std::optional<InstalledState> StateForTesting() {
  const int state = state_for_testing.load();
  if (state < 0) return std::nullopt;
  return static_cast<InstalledState>(state);
}

}  // namespace

void SetInstalledStateForTesting(std::optional<InstalledState> state) {
  state_for_testing.store(state ? static_cast<int>(*state) : -1);
}

bool ComputeProductInstalled() { return MultiInst::Instance().IsInstalled() && !PendingInstallRecorded(); }

bool ComputeInstalledFully(bool installed) {
  if (!installed) return false;
  if (FileExists(GetStoreUiDllPath())) return true;
  const MultiInst& settings = MultiInst::Instance();
  if (RegReadQword(HKEY_CURRENT_USER, RegView::k64, settings.GetRegKey(ProductType::kApplication), L"BrandCode", 0) ==
      kBrandCodeWithoutUiLibrary) {
    return false;
  }
  return CompareVersion(settings.GetMainVersion(), kFirstVersionWithUiLibrary) < 0;
}

bool IsProductInstalled() {
  if (const auto state = StateForTesting()) return *state != InstalledState::kNotInstalled;
  static const bool installed = ComputeProductInstalled();
  return installed;
}

bool IsInstalledFully() {
  if (const auto state = StateForTesting()) return *state == InstalledState::kInstalledFully;
  static const bool fully = ComputeInstalledFully(IsProductInstalled());
  return fully;
}

bool IsInstalledButNotFully() {
  if (const auto state = StateForTesting()) return *state == InstalledState::kInstalledButNotFully;
  static const bool partly = IsProductInstalled() && !IsInstalledFully();
  return partly;
}

std::wstring GetStoreUiDllPath() {
  return MultiInst::Instance().GetProductDir(ProductType::kApplication, false) + L"\\" + product_files::kStoreUiLibrary;
}
