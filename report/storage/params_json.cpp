/*
 * Converts a parameter map to a flat JSON object of strings and back, rejecting any other shape.
 */
#include "report/storage/params_json.h"

#include <nlohmann/json.hpp>

namespace Trovel {

std::string ParamsToJson(const ParamMap& params) {
  try {
    const nlohmann::json object(params);
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "{}";
  }
}

std::optional<ParamMap> ParamsFromJson(const std::string& text) {
  // Exceptions are off: malformed text gives a discarded value, which fails the object check
  // below.
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  ParamMap params;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) return std::nullopt;
    params[key] = value.get<std::string>();
  }
  return params;
}

}  // namespace Trovel
