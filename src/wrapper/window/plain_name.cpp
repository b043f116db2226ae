#include "src/wrapper/window/plain_name.h"

#include <algorithm>

bool IsPlainName(std::string_view text) {
  if (text.empty() || text.find("..") != std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}
