// Reads the value forms of the skin's layout attributes: colours, rectangles
// ("left,top,right,bottom"), sizes ("width,height"), numbers and flags.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace DuiLib {

// An ARGB colour written as hexadecimal with an optional "#" or "0x" prefix:
// eight digits are alpha and RGB, six digits an opaque RGB colour.
std::optional<uint32_t> ParseColour(std::string_view text);

std::optional<int> ParseInt(std::string_view text);
// Four comma-separated integers, negative ones allowed.
std::optional<RECT> ParseRect(std::string_view text);
// Two comma-separated integers.
std::optional<SIZE> ParseSize(std::string_view text);
// "true" or "false".
std::optional<bool> ParseBool(std::string_view text);

}  // namespace DuiLib
