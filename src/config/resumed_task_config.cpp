#include "src/config/resumed_task_config.h"

#include <array>
#include <string>

#include "foundation/logger.h"
#include "foundation/strict_json.h"
#include "src/config/global_config.h"

namespace {

enum class FieldType { kText, kInteger, kObject, kAny };

struct ResumableField {
  const char* name;
  FieldType type;
};

// The app and where the install was asked from, how the run shows itself,
// and the user's choices for the store and the links.
constexpr std::array<ResumableField, 16> kResumableFields = {{
    {"app_id", FieldType::kText},
    {"app_type", FieldType::kInteger},
    {"display_name", FieldType::kText},
    {"channel_id", FieldType::kInteger},
    {"build_id", FieldType::kInteger},
    {"source_trace", FieldType::kText},
    {"client_type", FieldType::kInteger},
    {"install_mode", FieldType::kInteger},
    {"pullup_type", FieldType::kInteger},
    {"app_pullup_type", FieldType::kInteger},
    {"install_priority", FieldType::kInteger},
    {"auto_start_market", FieldType::kInteger},
    {"create_desktop_link", FieldType::kInteger},
    {"create_start_menu_link", FieldType::kInteger},
    {"report_info", FieldType::kObject},
    {"extra_info", FieldType::kAny},
}};

constexpr char kControlCode[] = "ctrl_code";
constexpr uint32_t kResumableFlags = kFlagRequestEnvTest | kFlagShowProgress;
constexpr char kPseudoProtocol[] = "client_pseudo_protocol";
constexpr std::string_view kStoreScheme = "pellora://";
constexpr size_t kLongestStoreUri = 4096;

// The control code of the run's own configuration as the configuration
// reader takes it (a number, or true or false); 0 when it has none that
// reader could take.
uint32_t OwnControlCode(const nlohmann::json& own_config) {
  if (!own_config.is_object()) return 0;
  const auto found = own_config.find(kControlCode);
  if (found == own_config.end()) return 0;
  if (found->is_boolean()) return found->get<bool>() ? 1 : 0;
  try {
    return strict_json::Number<uint32_t>(*found);
  } catch (const nlohmann::json::exception&) {
    return 0;
  }
}

bool HasType(const nlohmann::json& value, FieldType type) {
  switch (type) {
    case FieldType::kText: return value.is_string();
    case FieldType::kInteger: return value.is_number() || value.is_boolean();
    case FieldType::kObject: return value.is_object();
    case FieldType::kAny: return true;
  }
  return false;
}

}  // namespace

bool IsPlainStoreUri(std::string_view uri) {
  if (uri.size() <= kStoreScheme.size() || uri.size() > kLongestStoreUri || !uri.starts_with(kStoreScheme)) {
    return false;
  }
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || std::string_view("\"\\<>^`|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

nlohmann::json ResumableTaskFields(const nlohmann::json& task_config, const nlohmann::json& own_config) {
  nlohmann::json fields = nlohmann::json::object();
  if (!task_config.is_object()) return fields;
  for (const auto& [name, value] : task_config.items()) {
    bool taken = false;
    for (const ResumableField& field : kResumableFields) {
      if (name != field.name) continue;
      if (HasType(value, field.type)) {
        fields[name] = value;
        taken = true;
      }
      break;
    }
    if (name == kControlCode) {
      try {
        const uint32_t from_task = strict_json::Number<uint32_t>(value) & kResumableFlags;
        fields[name] = (OwnControlCode(own_config) & ~kResumableFlags) | from_task;
        taken = true;
      } catch (const nlohmann::json::exception&) {
      }
    }
    if (name == kPseudoProtocol && value.is_string() && (value.get_ref<const std::string&>().empty() ||
                                                         IsPlainStoreUri(value.get_ref<const std::string&>()))) {
      fields[name] = value;
      taken = true;
    }
    if (!taken) Log("saved task member not used: {}", name);
  }
  return fields;
}
