#include "client_update_info.h"

#include "strict_json.h"

namespace data {

void from_json(const nlohmann::json& json, Component& component) {
  component.size = strict_json::Number<uint64_t>(json.at("size"));
  component.type = static_cast<ComponentType>(strict_json::Number<int32_t>(json.at("type")));
  component.name = strict_json::String(json.at("name"));
  component.url = strict_json::String(json.at("url"));
  component.md5 = strict_json::String(json.at("md5"));
  component.version = strict_json::String(json.at("version"));
}

void from_json(const nlohmann::json& json, ClientUpdateInfo& info) {
  info.version = strict_json::String(json.at("version"));
  info.exp_id = strict_json::Optional(json, "exp_id", strict_json::String);
  const nlohmann::json& components = json.at("components");
  if (!components.is_array()) strict_json::ThrowWrongType(components, "array");
  info.components = components.get<std::vector<Component>>();
}

void to_json(nlohmann::json& json, const Component& component) {
  json = nlohmann::json{{"size", component.size},         {"type", static_cast<int32_t>(component.type)},
                        {"name", component.name},         {"url", component.url},
                        {"md5", component.md5},           {"version", component.version}};
}

void to_json(nlohmann::json& json, const ClientUpdateInfo& info) {
  json = nlohmann::json{{"version", info.version}, {"components", info.components}};
  if (info.exp_id) json["exp_id"] = *info.exp_id;
}

}  // namespace data
