#include "common/device_ids/vesko_config_text.h"

#include <fmt/format.h>

namespace {

bool NeedsEscape(unsigned char byte) { return byte == '"' || byte == '\\' || (byte >= 1 && byte <= 31); }

}  // namespace

std::string StringMapToJson(const VeskoConfigMap& config) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : config) {
    if (!first) text += ",";
    first = false;
    text += "\"" + key + "\":\"" + JsonEscapeString(value) + "\"";
  }
  return text + "}";
}

std::string JsonEscapeString(const std::string& text) {
  bool any = false;
  for (unsigned char byte : text) any = any || NeedsEscape(byte);
  if (!any) return text;

  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (unsigned char byte : text) {
    switch (byte) {
      case '\b': escaped += "\\b"; break;
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '\f': escaped += "\\f"; break;
      case '\r': escaped += "\\r"; break;
      case '"': escaped += "\\\""; break;
      case '\\': escaped += "\\\\"; break;
      default:
        if (byte >= 1 && byte <= 31) {
          escaped += fmt::format("\\u{:04X}", byte);
        } else {
          escaped.push_back(static_cast<char>(byte));
        }
    }
  }
  return escaped;
}
