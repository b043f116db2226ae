// The protection of an upload's body and of the reply's: gzip, then AES-128
// in CBC mode with PKCS#7 padding, key and initialisation vector both the 16
// ASCII characters of the process's session key. OpenSSL does the block
// cipher; the padding is ours, because a reply is inflated with its padding
// still on.
#pragma once

#include <optional>

#include "report/wire/wire_bytes.h"

namespace Trovel {

inline constexpr size_t kCipherBlockSize = 16;

// Pads to the next whole block: 1 to 16 bytes, each holding their count
// (a full block when the length is already a multiple of 16).
bool PadToBlocks(WireBytes& bytes);

// The encoded request compressed and encrypted; nothing when compression or
// encryption fails.
std::optional<WireBytes> CompressAndEncrypt(const WireBytes& encoded);

// The reply body decrypted and inflated; nothing when it is not whole
// blocks, does not decrypt to a gzip stream, or inflates beyond the limit.
std::optional<WireBytes> DecryptAndInflate(const WireBytes& body);

}  // namespace Trovel
