/*
 * Maps the installer's message bodies from JSON onto their records. Required keys are read with
 * at(), which throws when the key is absent, and each value passes through strict_json's typed
 * readers. Optional keys go through ReadOptional.
 */
#include "src/impl/installer_messages.h"

#include "foundation/strict_json.h"

namespace {

using strict_json::Bool;
using strict_json::Number;
using strict_json::String;

// Replaces `field` only when the object holds the key.
template <typename T, typename Read>
void ReadOptional(const nlohmann::json& json, const char* key, std::optional<T>& field, Read read) {
  // An absent key leaves the field as it was. So a default such as app_type 0 or an empty
  // engine_name stays engaged rather than becoming empty.
  if (auto value = strict_json::Optional(json, key, read)) field = std::move(*value);
}

}  // namespace

void from_json(const nlohmann::json& json, InstallerAppInstallState& state) {
  state.app_id = String(json.at("app_id"));
  state.state = String(json.at("state"));
  state.progress = String(json.at("progress"));
  state.completed_size = String(json.at("completed_size"));
  state.total_size = String(json.at("total_size"));
  state.download_speed = String(json.at("download_speed"));
  state.is_installing_engine = Bool(json.at("is_installing_engine"));
  // error_code is never read here and keeps whatever the record already held.
  ReadOptional(json, "app_type", state.app_type, Number<int32_t>);
  ReadOptional(json, "engine_name", state.engine_name, String);
}

void from_json(const nlohmann::json& json, InstallCtrl& ctrl) {
  ctrl.code = Number<int32_t>(json.at("code"));
  ReadOptional(json, "app_id", ctrl.app_id, String);
  ReadOptional(json, "source", ctrl.source, String);
}

void from_json(const nlohmann::json& json, InstallerParams& params) {
  params.app_id = String(json.at("app_id"));
  params.pseudo_protocol = String(json.at("pseudo_protocol"));
  ReadOptional(json, "show", params.show, Bool);
}

void from_json(const nlohmann::json& json, CheckEnvironmentResultMessage& message) {
  message.result = Number<int32_t>(json.at("result"));
  ReadOptional(json, "msg", message.msg, String);
}
