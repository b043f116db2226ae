// The field cipher: short values turned into printable text and back, XXTEA
// over the value and its length followed by Base64. The configs table keeps
// its encrypted rows this way and the report parameters read device values
// that other product processes stored so. The key text is the reporting
// library's device id (TrovelClient::TrovelDeviceId): callers pass it in, so
// this library does not depend on the reporting library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The Base64 text of the cipher text, or "" for an empty value. Only the first
// 16 bytes of the key text count (up to a NUL; shorter keys are zero-padded).
std::string XxteaEncryptBase64(std::string_view plain, std::string_view key_text);

// The plain bytes, or "" when the text is not Base64 of a whole number of
// 4-character groups, or its length word does not fit the cipher text.
std::string XxteaDecryptBase64(std::string_view base64, std::string_view key_text);

// The raw cipher: the plain bytes as little-endian words plus a length word,
// encrypted as one block. Empty input or output means nothing.
std::vector<uint8_t> XxteaEncrypt(std::span<const uint8_t> plain, std::string_view key_text);
std::vector<uint8_t> XxteaDecrypt(std::span<const uint8_t> cipher, std::string_view key_text);
