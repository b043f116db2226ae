// Strict reading of JSON values into records: a value of another kind than the
// field's (null included) throws the JSON library's type error, a number that
// the field's type cannot hold and a missing required key throw its
// out-of-range error, so a reader either fills the whole record or fails.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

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

[[noreturn]] inline void ThrowOutOfRange(const json& value) {
  throw json::out_of_range::create(406, "number out of range for its field: " + value.dump(), &value);
}

// Whether the JSON number fits T: for an integer T its whole part (a fraction
// is cut off) lies in T's range, so no negative value fits an unsigned T; for
// a floating T it is finite and within T's range. NaN and infinities never fit.
template <typename T>
bool NumberFits(const json& value) {
  using Limits = std::numeric_limits<T>;
  if (value.is_number_unsigned()) {
    return value.get<uint64_t>() <= static_cast<uint64_t>(Limits::max());
  }
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      return number >= 0 && static_cast<uint64_t>(number) <= static_cast<uint64_t>(Limits::max());
    } else {
      return number >= static_cast<int64_t>(Limits::lowest()) && number <= static_cast<int64_t>(Limits::max());
    }
  }
  const double number = value.get<double>();
  if (!std::isfinite(number)) return false;
  if constexpr (std::is_floating_point_v<T>) {
    return std::fabs(number) <= static_cast<double>(Limits::max());
  } else {
    // 2^digits is the first whole number above T's range, exactly a double.
    const double above = std::ldexp(1.0, Limits::digits);
    const double whole = std::trunc(number);
    if constexpr (std::is_unsigned_v<T>) return number >= 0 && whole < above;
    return whole >= -above && whole < above;
  }
}

// Any JSON number (never true or false) that T can hold; a fraction is cut
// off. A number out of T's range (a negative size, 1e300, NaN) throws.
template <typename T>
T Number(const json& value) {
  if (!value.is_number()) ThrowWrongType(value, "number");
  if (!NumberFits<T>(value)) ThrowOutOfRange(value);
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
