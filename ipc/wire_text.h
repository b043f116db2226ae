// The text form in which JSON travels between the product's processes:
// compact UTF-8, strictly valid, followed by one NUL byte; a receiver reads
// up to the first NUL and ignores what follows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/bounded_json.h"

namespace ipc {

// The compact text and its terminating NUL; nothing when the value holds
// text that is not valid UTF-8.
std::optional<std::string> ToWireText(const nlohmann::json& value);

// The JSON value of the bytes up to the first NUL; nothing when they are not
// JSON or nest deeper than kMaxJsonDepth (`error`, when given, says which).
std::optional<nlohmann::json> ParseWireText(const void* data, std::size_t size, JsonTextError* error = nullptr);

}  // namespace ipc
