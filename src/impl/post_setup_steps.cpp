#include "src/impl/post_setup_steps.h"

#include <windows.h>

#include <exception>

#include <nlohmann/json.hpp>

#include "foundation/bounded_json.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "src/shell/product_registration.h"
#include "src/shell/registration_names.h"
#include "src/shell/store_switches.h"

namespace names = registration_names;

namespace {

std::wstring ProductKey() { return MultiInst::Instance().GetRegKey(ProductType::kMainProduct); }

}  // namespace

bool WritePostSetupRegistry(const PostSetupValues& values) {
  const MultiInst& settings = MultiInst::Instance();
  if (values.client_type) settings.SetClientType(*values.client_type);
  settings.SetExperimentId(values.experiment_id);
  // The setter checks the value reads back and tries three times itself.
  return settings.SetMainVersion(Utf8ToWide(values.main_version));
}

void WriteUninstallEntry(const PostSetupValues& values) {
  RegisterUninstallEntry(Utf8ToWide(values.main_version), values.engine_only);
}

void WriteAutoStartSwitches(const PostSetupValues& values) {
  const int32_t flag = values.auto_start ? 1 : 0;
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                names::kPelloraAutoStartSwitch, flag);
  SetAppStoreAutoStartSwitch(flag);
}

bool RecordPendingPostSetupSteps(const PostSetupValues& values) {
  const nlohmann::json record{{"main_version", values.main_version},
                              {"experiment_id", values.experiment_id},
                              {"client_type", values.client_type ? nlohmann::json(*values.client_type) : nullptr},
                              {"engine_only", values.engine_only},
                              {"auto_start", values.auto_start}};
  std::string text;
  try {
    text = record.dump();
  } catch (const nlohmann::json::exception& error) {
    Log("pending install steps not recorded, {}", error.what());
    return false;
  }
  return RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), names::kPendingInstallSteps, Utf8ToWide(text));
}

std::optional<PostSetupValues> PendingPostSetupSteps() {
  const std::wstring text =
      RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), names::kPendingInstallSteps, L"");
  if (text.empty()) return std::nullopt;
  try {
    const nlohmann::json record = ParseBoundedJsonOrThrow(WideToUtf8(text));
    PostSetupValues values;
    values.main_version = record.at("main_version").get<std::string>();
    values.experiment_id = record.at("experiment_id").get<std::string>();
    if (const auto& client_type = record.at("client_type"); !client_type.is_null()) {
      values.client_type = client_type.get<int>();
    }
    values.engine_only = record.at("engine_only").get<bool>();
    values.auto_start = record.at("auto_start").get<bool>();
    return values;
  } catch (const std::exception& error) {
    Log("pending install steps unreadable, forgotten: {}", error.what());
    ForgetPendingPostSetupSteps();
    return std::nullopt;
  }
}

void ForgetPendingPostSetupSteps() {
  RegDeleteValues(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), {names::kPendingInstallSteps});
}
