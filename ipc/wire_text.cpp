#include "wire_text.h"

#include <cstring>
#include <string_view>

namespace ipc {

std::optional<std::string> ToWireText(const nlohmann::json& value) {
  try {
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    text.push_back('\0');
    return text;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<nlohmann::json> ParseWireText(const void* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  const auto* text = static_cast<const char*>(data);
  const void* nul = std::memchr(text, '\0', size);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
  try {
    return nlohmann::json::parse(std::string_view(text, length));
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace ipc
