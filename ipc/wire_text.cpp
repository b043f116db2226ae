/*
 * Converts JSON to and from its NUL-terminated wire text.
 */
#include "ipc/wire_text.h"

#include <cstring>
#include <string_view>

namespace ipc {

std::optional<std::string> ToWireText(const nlohmann::json& value) {
  try {
    // The strict handler throws on invalid UTF-8, and that throw becomes nullopt below; an indent
    // of -1 gives compact output.
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    text.push_back('\0');
    return text;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<nlohmann::json> ParseWireText(const void* data, std::size_t size, JsonTextError* error) {
  if (data == nullptr) {
    if (error) *error = JsonTextError::kNotJson;
    return std::nullopt;
  }
  const auto* text = static_cast<const char*>(data);
  // memchr never looks past size, so a buffer without a NUL is parsed whole.
  const void* nul = std::memchr(text, '\0', size);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
  return ParseBoundedJson(std::string_view(text, length), error);
}

}  // namespace ipc
