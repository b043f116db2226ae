// The component list of the update service: the product version, an optional
// experiment id and the components to download and install, in the service's
// order. The OEM cache keeps the same record in the same JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// What a component is; the service may send values beyond these.
enum ComponentType : int32_t {
  kComponentOther = 0,
  kComponentStoreClient = 1,
  kComponentEngine = 2,
  kComponentAndroidSubsystem = 3,
  kComponentChatMiniProgram = 4,
  kComponentCloudGame = 5,
  kComponentMessengerMiniProgram = 6,
};

namespace data {

struct Component {
  uint64_t size = 0;  // the archive's size in bytes
  ComponentType type = kComponentOther;
  std::string name;  // names the archive file and the install folder
  std::string url;
  std::string md5;  // hexadecimal, either case
  std::string version;
};

struct ClientUpdateInfo {
  std::string version;
  std::optional<std::string> exp_id;
  std::vector<Component> components;
};

// Strict readers: a missing required member or a value of another kind
// (null included; a number where a text is due, true where a number is due)
// throws the JSON library's error. Numbers may be fractions, which are cut off.
void from_json(const nlohmann::json& json, Component& component);
void from_json(const nlohmann::json& json, ClientUpdateInfo& info);

// What the installer accepts from a list before it downloads, names files
// and folders and runs setups: archive URLs over http or https only, and
// names that are plain file names (no path separators, ":", "..", not ".",
// no characters Windows forbids in names, no reserved device names, 1 to 64
// characters). No value when every component passes, else what failed.
std::optional<std::string> FindComponentProblem(const ClientUpdateInfo& info);
bool IsPlainComponentName(std::string_view name);
bool IsWebUrl(std::string_view url);

// "exp_id" is written only when the record has one.
void to_json(nlohmann::json& json, const Component& component);
void to_json(nlohmann::json& json, const ClientUpdateInfo& info);

}  // namespace data
