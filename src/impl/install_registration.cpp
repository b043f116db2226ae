// The registration steps of the install stage: the product's folders before
// the components are set up; client type, experiment id and main version
// after them; then the uninstall entry with the URL protocol and the
// autostart switches (post_setup_steps.h), with the values of this run or,
// when it continues a recorded install, the recorded ones.
#include <windows.h>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "src/config/global_config.h"
#include "src/impl/install.h"
#include "src/impl/post_setup_steps.h"
#include "src/shell/product_registration.h"
#include "src/shell/registration_names.h"

namespace names = registration_names;

bool Install::SetPreRegistry() {
  const MultiInst& settings = MultiInst::Instance();
  const std::wstring product_key = settings.GetRegKey(ProductType::kMainProduct);
  const bool ok =
      RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product_key, names::kInstallPath, GConfig->install_dir) &&
      RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product_key, names::kPelloraData, GConfig->data_dir) &&
      RegWriteQword(HKEY_CURRENT_USER, RegView::k64, settings.GetRegKey(ProductType::kApplication), names::kBrandCode,
                    names::kNormalBrandCode);
  if (!ok) RecordFailure({.code = kInstRegistryWriteFailed});
  return ok;
}

PostSetupValues Install::PostSetupValuesOfThisRun() const {
  if (recorded_values_) return *recorded_values_;
  const int configured = GConfig->install_config.client_type.value_or(-1);
  return {.main_version = GConfig->install_config.pellora_main_version.value_or(std::string()),
          .experiment_id = GetExperimentId(),
          .client_type = ClientTypeToRecord(configured, MultiInst::Instance().GetClientType(), components_),
          .engine_only = (GConfig->flags & kFlagRelateEngine) != 0,
          .auto_start = GConfig->install_config.auto_start_market.value_or(1) != 0};
}

bool Install::SetPostRegistry() {
  if (!WritePostSetupRegistry(PostSetupValuesOfThisRun())) {
    RecordFailure({.code = kInstRegistryWriteFailed});
    return false;
  }
  return true;
}

void Install::SetUninstallRegistry() { WriteUninstallEntry(PostSetupValuesOfThisRun()); }

void Install::SetAutoStartSwitches() { WriteAutoStartSwitches(PostSetupValuesOfThisRun()); }
