// Reads the members of a zip archive held in memory: the skin package that
// the installer carries in its resources. Members are stored or deflated;
// every size, offset and checksum is checked, so a damaged package gives
// "no member" rather than a wrong or oversized one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DuiLib {

class ZipPackage {
 public:
  // Largest member this reader inflates; larger members count as missing.
  static constexpr uint32_t kMaxMemberSize = 32u << 20;

  // Copies the bytes and reads the central directory; nothing when they are
  // not a zip archive this reader can use (encrypted members and zip64 are
  // not), or when the directory names a member outside the bytes.
  static std::optional<ZipPackage> Open(std::span<const uint8_t> bytes);

  // The member's bytes; nothing when it is absent, a folder entry, of an
  // unsupported method, or does not inflate to its recorded size and CRC.
  std::optional<std::string> Read(std::string_view name) const;
  bool Contains(std::string_view name) const;
  // Names of the file members, in name order.
  std::vector<std::string> Names() const;

 private:
  struct Entry {
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t packed_size = 0;
    uint32_t size = 0;
    uint32_t local_header = 0;
  };

  std::vector<uint8_t> bytes_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace DuiLib
