// Strict reading of JSON values into records: a value of another kind than the
// field's (null included) throws the JSON library's type error, as a missing
// required key throws its out-of-range error, so a reader either fills the
// whole record or fails.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace strict_json {

using json = nlohmann::json;

[[noreturn]] inline void ThrowWrongType(const json& value, const char* wanted) {
  throw json::type_error::create(302, std::string("type must be ") + wanted + ", but is " + value.type_name(),
                                 &value);
}

inline std::string String(const json& value) {
  if (!value.is_string()) ThrowWrongType(value, "string");
  return value.get<std::string>();
}

inline bool Bool(const json& value) {
  if (!value.is_boolean()) ThrowWrongType(value, "boolean");
  return value.get<bool>();
}

// Any JSON number (never true or false); a fraction is cut off.
template <typename T>
T Number(const json& value) {
  if (!value.is_number()) ThrowWrongType(value, "number");
  return value.get<T>();
}

// The member `key` of an object read by `read`, or nothing when the value is
// not an object or lacks the key.
template <typename Read>
auto Optional(const json& object, const char* key, Read read) -> std::optional<decltype(read(object))> {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  return read(*found);
}

}  // namespace strict_json
