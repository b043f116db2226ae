// MD5 (RFC 1321) for the device identifier and its fingerprints. The
// reporting library carries its own digest so it depends on nothing of the
// installer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ZRMacID {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
 public:
  Md5() { Init(); }
  void Init();
  void Update(const void* data, size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  Md5Digest Final();

 private:
  void Transform(const uint8_t block[64]);

  std::array<uint32_t, 4> state_{};
  uint64_t bit_count_ = 0;
  std::array<uint8_t, 64> buffer_{};
};

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string HexLower(std::span<const uint8_t> bytes);

// The 32-digit lower-case MD5 of the text's bytes.
std::string Md5Hex(std::string_view text);

}  // namespace ZRMacID
