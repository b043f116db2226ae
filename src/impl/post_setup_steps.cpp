/*
 * Writes the finishing registry values, the uninstall entry and the auto-start switches, all from
 * one PostSetupValues record.
 */
#include "src/impl/post_setup_steps.h"

#include <windows.h>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "src/shell/product_registration.h"
#include "src/shell/registration_names.h"
#include "src/shell/store_switches.h"

namespace names = registration_names;

bool WritePostSetupRegistry(const PostSetupValues& values) {
  const MultiInst& settings = MultiInst::Instance();
  // The client type is written only when the record holds one, and the experiment id is written
  // every time. Neither outcome affects the result, which depends only on the main version.
  if (values.client_type) settings.SetClientType(*values.client_type);
  settings.SetExperimentId(values.experiment_id);
  // The setter checks the value reads back and tries three times itself.
  return settings.SetMainVersion(Utf8ToWide(values.main_version));
}

void WriteUninstallEntry(const PostSetupValues& values) {
  RegisterUninstallEntry(Utf8ToWide(values.main_version), values.engine_only);
}

void WriteAutoStartSwitches(const PostSetupValues& values) {
  // The same 0 or 1 goes to the 64-bit store settings value and to the store's own auto-start
  // switch.
  const int32_t flag = values.auto_start ? 1 : 0;
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                names::kPelloraAutoStartSwitch, flag);
  SetAppStoreAutoStartSwitch(flag);
}
