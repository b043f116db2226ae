#include "src/config/pending_install.h"

#include <windows.h>

#include <exception>

#include <nlohmann/json.hpp>

#include "foundation/bounded_json.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/strict_json.h"
#include "foundation/text_encoding.h"
#include "src/config/global_config.h"

namespace {

// The value under the product key. An earlier installer wrote the values
// alone under the same name, and still reads them from a whole record.
constexpr wchar_t kRecordValue[] = L"PendingInstallSteps";
// The whole form; a record without it is an earlier installer's.
constexpr uint64_t kWholeForm = 2;

// Far more than a record of a few components takes.
constexpr size_t kMaxRecordChars = 64 * 1024;
constexpr size_t kMaxComponents = 64;
// The record, its list and a component.
constexpr size_t kMaxRecordDepth = 3;
constexpr size_t kMaxPathChars = 32767;

std::wstring ProductKey() { return MultiInst::Instance().GetRegKey(ProductType::kMainProduct); }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "X:\..." and nothing a path cannot hold.
std::wstring DrivePath(const nlohmann::json& value) {
  const std::wstring path = Utf8ToWide(strict_json::String(value));
  const bool drive_path = path.size() >= 3 && path.size() <= kMaxPathChars && IsDriveLetter(path[0]) &&
                          path[1] == L':' && path[2] == L'\\' && path.find(L'\0') == std::wstring::npos;
  if (!drive_path) throw nlohmann::json::other_error::create(501, "not a folder on a drive", &value);
  return path;
}

PostSetupValues ReadValues(const nlohmann::json& record) {
  PostSetupValues values;
  values.main_version = strict_json::String(record.at("main_version"));
  values.experiment_id = strict_json::String(record.at("experiment_id"));
  if (const auto& client_type = record.at("client_type"); !client_type.is_null()) {
    if (!client_type.is_number_integer()) strict_json::ThrowWrongType(client_type, "integer");
    values.client_type = strict_json::Number<int>(client_type);
  }
  values.engine_only = strict_json::Bool(record.at("engine_only"));
  values.auto_start = strict_json::Bool(record.at("auto_start"));
  return values;
}

// The parts only the whole form has; throws when one is missing or unsound.
void ReadWholeForm(const nlohmann::json& record, PendingInstall& install) {
  install.choices.install_dir = DrivePath(record.at("install_dir"));
  install.choices.data_dir = DrivePath(record.at("data_dir"));
  install.choices.create_desktop_link = strict_json::Bool(record.at("create_desktop_link"));
  install.choices.create_start_menu_link = strict_json::Bool(record.at("create_start_menu_link"));
  install.choices.desktop_link_toggled = strict_json::Bool(record.at("desktop_link_toggled"));
  const nlohmann::json& components = record.at("components");
  if (!components.is_array()) strict_json::ThrowWrongType(components, "array");
  if (components.empty() || components.size() > kMaxComponents) {
    throw nlohmann::json::out_of_range::create(406, "component count out of range", &components);
  }
  // The list decides what runs elevated: it passes the service answer's check.
  data::ClientUpdateInfo list{.version = install.values.main_version,
                              .components = components.get<std::vector<data::Component>>()};
  if (const auto problem = data::FindComponentProblem(list)) {
    throw nlohmann::json::other_error::create(501, *problem, &components);
  }
  install.components = std::move(list.components);
  install.list_from_cache = strict_json::Bool(record.at("list_from_cache"));
  const nlohmann::json& completed = record.at("setups_completed");
  if (!completed.is_number_integer()) strict_json::ThrowWrongType(completed, "integer");
  install.setups_completed = strict_json::Number<size_t>(completed);
  if (install.setups_completed > install.components.size()) strict_json::ThrowOutOfRange(completed);
}

}  // namespace

// A value of the record's name is a record, whatever its type or size: one
// this installer cannot read as text still says that an install did not end.
bool PendingInstallRecorded() { return RegValueExists(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), kRecordValue); }

std::optional<PendingInstall> ReadPendingInstall() {
  if (!PendingInstallRecorded()) return std::nullopt;
  const std::wstring text = RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), kRecordValue, L"");
  PendingInstall install{.form = PendingInstall::Form::kUnreadable};
  if (text.empty()) {
    Log("pending install record unreadable: empty or not text");
    return install;
  }
  if (text.size() > kMaxRecordChars) {
    Log("pending install record unreadable: {} characters", text.size());
    return install;
  }
  nlohmann::json record;
  try {
    record = ParseBoundedJsonOrThrow(WideToUtf8(text), kMaxRecordDepth);
    install.values = ReadValues(record);
    install.form = PendingInstall::Form::kValuesOnly;
  } catch (const std::exception& error) {
    Log("pending install record unreadable: {}", error.what());
    return install;
  }
  const auto form = record.find("form");
  if (form == record.end()) return install;
  if (!form->is_number_unsigned() || form->get<uint64_t>() != kWholeForm) {
    Log("pending install record of another form: {}", form->dump());
    return install;
  }
  try {
    ReadWholeForm(record, install);
    install.form = PendingInstall::Form::kWhole;
  } catch (const std::exception& error) {
    Log("pending install record damaged, nothing counts as set up: {}", error.what());
    install.choices = {};
    install.components.clear();
    install.list_from_cache = false;
    install.setups_completed = 0;
  }
  return install;
}

bool RecordPendingInstall(const PendingInstall& install) {
  const PostSetupValues& values = install.values;
  const InstallChoices& choices = install.choices;
  std::string text;
  try {
    const nlohmann::json record{
        {"form", kWholeForm},
        {"main_version", values.main_version},
        {"experiment_id", values.experiment_id},
        {"client_type", values.client_type ? nlohmann::json(*values.client_type) : nlohmann::json(nullptr)},
        {"engine_only", values.engine_only},
        {"auto_start", values.auto_start},
        {"install_dir", WideToUtf8(choices.install_dir)},
        {"data_dir", WideToUtf8(choices.data_dir)},
        {"create_desktop_link", choices.create_desktop_link},
        {"create_start_menu_link", choices.create_start_menu_link},
        {"desktop_link_toggled", choices.desktop_link_toggled},
        {"components", install.components},
        {"list_from_cache", install.list_from_cache},
        {"setups_completed", install.setups_completed}};
    text = record.dump();
  } catch (const nlohmann::json::exception& error) {
    Log("pending install not recorded, {}", error.what());
    return false;
  }
  return RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), kRecordValue, Utf8ToWide(text));
}

void ForgetPendingInstall() { RegDeleteValues(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), {kRecordValue}); }

void AdoptPendingInstallChoices(const PendingInstall& install, GlobalConfig& config) {
  if (install.form == PendingInstall::Form::kUnreadable) return;
  config.install_config.auto_start_market = install.values.auto_start ? 1u : 0u;
  if (install.form != PendingInstall::Form::kWhole) return;
  const InstallChoices& choices = install.choices;
  // The archives follow the data folder unless the command line put them
  // elsewhere.
  if (config.component_dir == config.data_dir + L"\\Component") {
    config.component_dir = choices.data_dir + L"\\Component";
  }
  config.install_dir = choices.install_dir;
  config.data_dir = choices.data_dir;
  config.install_config.create_desktop_link = choices.create_desktop_link ? 1u : 0u;
  config.install_config.create_start_menu_link = choices.create_start_menu_link ? 1u : 0u;
  config.desktop_link_toggled = choices.desktop_link_toggled;
}
