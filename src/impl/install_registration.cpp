// The registration steps of the install stage: the product's folders before
// the components are set up; client type, experiment id and main version
// after them; then the uninstall entry with the URL protocol and the
// autostart switches.
#include <windows.h>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "src/config/global_config.h"
#include "src/impl/install.h"
#include "src/shell/product_registration.h"
#include "src/shell/registration_names.h"
#include "src/shell/store_switches.h"

namespace names = registration_names;

namespace {

std::wstring MainVersion() { return Utf8ToWide(GConfig->install_config.pellora_main_version.value_or(std::string())); }

}  // namespace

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

bool Install::SetPostRegistry() {
  const MultiInst& settings = MultiInst::Instance();
  const int configured = GConfig->install_config.client_type.value_or(-1);
  if (const auto client_type = ClientTypeToRecord(configured, settings.GetClientType(), components_)) {
    settings.SetClientType(*client_type);
  }
  settings.SetExperimentId(GetExperimentId());
  // The setter checks the value reads back and tries three times itself.
  if (!settings.SetMainVersion(MainVersion())) {
    RecordFailure({.code = kInstRegistryWriteFailed});
    return false;
  }
  return true;
}

void Install::SetUninstallRegistry() {
  RegisterUninstallEntry(MainVersion(), (GConfig->flags & kFlagRelateEngine) != 0);
}

void Install::SetAutoStartSwitches() {
  const int32_t flag = GConfig->install_config.auto_start_market.value_or(1) != 0 ? 1 : 0;
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                names::kPelloraAutoStartSwitch, flag);
  SetAppStoreAutoStartSwitch(flag);
}
