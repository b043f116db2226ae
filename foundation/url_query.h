// Splits a pseudo-protocol URI into the text before its last "?" and the
// key=value pairs found in it (a later key overwrites an earlier one).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

struct ParsedUrl {
  std::string base;
  std::unordered_map<std::string, std::string> query;
};

ParsedUrl ParseUrlQuery(std::string_view url);
