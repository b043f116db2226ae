// Undoes what the library does to a session key with the collection
// service's test private key, as the service would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Trovel::testing {

// The RSA-decrypted bytes of a Base64 wrapped key; nothing when the text or
// the decryption fails.
std::optional<std::string> UnwrapWithFixtureKey(std::string_view wrapped_base64);

}  // namespace Trovel::testing
