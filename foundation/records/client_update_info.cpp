#include "foundation/records/client_update_info.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "foundation/places/plain_file_name.h"
#include "foundation/strict_json.h"
#include "foundation/text_encoding.h"

namespace data {
namespace {

// The limit counts characters, not bytes, so a name of multi-byte characters may be longer in
// bytes.
constexpr size_t kMaxComponentNameChars = 64;

// Characters of the UTF-8 text (continuation bytes are not counted).
size_t CharacterCount(std::string_view text) {
  // ASCII bytes and lead bytes count one each; a byte of the form 10xxxxxx continues the previous
  // character and is skipped, so "aé" (three bytes) counts 2.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

bool IsPlainComponentName(std::string_view name) {
  if (name.empty() || CharacterCount(name) > kMaxComponentNameChars) return false;
  // ".." is refused anywhere in the name, not only as the whole name, so "a..b" fails before the
  // file-name check runs.
  if (name.find("..") != std::string_view::npos) return false;
  return IsPlainFileName(Utf8ToWide(name));
}

bool IsWebUrl(std::string_view url) {
  const std::string lower = [&] {
    std::string text(url.substr(0, 8));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  }();
  const size_t scheme_end = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
  return scheme_end != 0 && url.size() > scheme_end;
}

std::optional<std::string> FindComponentProblem(const ClientUpdateInfo& info) {
  for (const Component& component : info.components) {
    // The name is checked before the URL, so a component failing both reports only its name.
    if (!IsPlainComponentName(component.name)) return fmt::format("component name not allowed: {}", component.name);
    if (!IsWebUrl(component.url)) return fmt::format("component url not allowed: {}", component.url);
  }
  return std::nullopt;
}

void from_json(const nlohmann::json& json, Component& component) {
  component.size = strict_json::Number<uint64_t>(json.at("size"));
  // Any int32 is kept as is, including values beyond the enum's named ones.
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
  // Anything but an array is refused with strict_json's wrong-type error before any element is
  // read.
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
  // The key is added after the object is built, so a record without exp_id writes only version and
  // components.
  if (info.exp_id) json["exp_id"] = *info.exp_id;
}

}  // namespace data
