// The stored form of an event's parameter map: one JSON object with the
// keys in ascending order and every value a string, written compactly and
// without escaping non-ASCII characters.
#pragma once

#include <optional>
#include <string>

#include "report/trovel_types.h"

namespace Trovel {

// Bytes that are not UTF-8 (keys are not checked) are written as U+FFFD.
std::string ParamsToJson(const ParamMap& params);

// Nothing unless the text is a JSON object whose values are all strings.
std::optional<ParamMap> ParamsFromJson(const std::string& text);

}  // namespace Trovel
