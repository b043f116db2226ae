// The configuration text handed to the device-identifier library's
// initialisation: a flat JSON object of text values.
#pragma once

#include <map>
#include <string>

using VeskoConfigMap = std::map<std::string, std::string>;

// {"key":"value",...} in key order. Keys are written as they are (the callers
// pass only fixed names); values are escaped.
std::string StringMapToJson(const VeskoConfigMap& config);

// JSON string escaping of the quotation mark, the backslash and the bytes 1 to
// 31 (named escapes where JSON has them, else \u00XX); every other byte, UTF-8
// sequences included, passes unchanged.
std::string JsonEscapeString(const std::string& text);
