// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), in which
// the wrapped session key travels.
#pragma once

#include <cstddef>
#include <string>

namespace Trovel {

inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const void* bytes, size_t length);

}  // namespace Trovel
