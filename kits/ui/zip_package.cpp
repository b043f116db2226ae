#include "kits/ui/zip_package.h"

#include <zlib.h>

#include <cstring>

namespace DuiLib {
namespace {

constexpr uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr size_t kEndOfDirectorySize = 22;
constexpr size_t kDirectoryEntrySize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kEncryptedFlag = 1;
constexpr size_t kMaxEntries = 4096;

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Offset of the end-of-directory record: the last signature from which the
// record and its comment reach exactly to the end of the bytes.
std::optional<size_t> FindEndOfDirectory(std::span<const uint8_t> bytes) {
  if (bytes.size() < kEndOfDirectorySize) return std::nullopt;
  const size_t last = bytes.size() - kEndOfDirectorySize;
  const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  for (size_t at = last + 1; at-- > first;) {
    if (ReadU32(&bytes[at]) != kEndOfDirectorySignature) continue;
    if (at + kEndOfDirectorySize + ReadU16(&bytes[at + 20]) == bytes.size()) return at;
  }
  return std::nullopt;
}

bool Inflate(const uint8_t* packed, size_t packed_size, std::string& out) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(packed);
  stream.avail_in = static_cast<uInt>(packed_size);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.total_out == out.size();
  inflateEnd(&stream);
  return whole;
}

}  // namespace

std::optional<ZipPackage> ZipPackage::Open(std::span<const uint8_t> bytes) {
  const auto end = FindEndOfDirectory(bytes);
  if (!end) return std::nullopt;
  const uint8_t* record = &bytes[*end];
  const uint16_t count = ReadU16(record + 10);
  const uint32_t directory_size = ReadU32(record + 12);
  const uint32_t directory_offset = ReadU32(record + 16);
  if (count > kMaxEntries || directory_offset > *end || directory_size > *end - directory_offset) {
    return std::nullopt;
  }

  ZipPackage package;
  package.bytes_.assign(bytes.begin(), bytes.end());
  const uint8_t* data = package.bytes_.data();
  size_t at = directory_offset;
  const size_t directory_end = static_cast<size_t>(directory_offset) + directory_size;
  for (uint16_t i = 0; i < count; ++i) {
    if (directory_end - at < kDirectoryEntrySize || ReadU32(data + at) != kDirectoryEntrySignature) {
      return std::nullopt;
    }
    const uint8_t* header = data + at;
    const size_t name_size = ReadU16(header + 28);
    const size_t variable_size = name_size + ReadU16(header + 30) + ReadU16(header + 32);
    if (directory_end - at - kDirectoryEntrySize < variable_size) return std::nullopt;
    Entry entry;
    const uint16_t flags = ReadU16(header + 8);
    entry.method = ReadU16(header + 10);
    entry.crc = ReadU32(header + 16);
    entry.packed_size = ReadU32(header + 20);
    entry.size = ReadU32(header + 24);
    entry.local_header = ReadU32(header + 42);
    std::string name(reinterpret_cast<const char*>(header + kDirectoryEntrySize), name_size);
    at += kDirectoryEntrySize + variable_size;
    // Sizes of 0xFFFFFFFF belong to zip64, which the skin never needs.
    if ((flags & kEncryptedFlag) || entry.size == 0xFFFFFFFF || entry.packed_size == 0xFFFFFFFF ||
        entry.local_header >= directory_offset) {
      return std::nullopt;
    }
    if (name.empty() || name.back() == '/') continue;
    package.entries_.emplace(std::move(name), entry);
  }
  return package;
}

std::optional<std::string> ZipPackage::Read(std::string_view name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return std::nullopt;
  const Entry& entry = found->second;
  if (entry.size > kMaxMemberSize || (entry.method != kStored && entry.method != kDeflated)) return std::nullopt;
  const size_t local = entry.local_header;
  if (bytes_.size() - local < kLocalHeaderSize || ReadU32(&bytes_[local]) != kLocalHeaderSignature) {
    return std::nullopt;
  }
  const size_t data_offset =
      local + kLocalHeaderSize + ReadU16(&bytes_[local + 26]) + ReadU16(&bytes_[local + 28]);
  if (data_offset > bytes_.size() || bytes_.size() - data_offset < entry.packed_size) return std::nullopt;
  const uint8_t* packed = &bytes_[data_offset];

  std::string content(entry.size, '\0');
  if (entry.method == kStored) {
    if (entry.packed_size != entry.size) return std::nullopt;
    if (entry.size != 0) std::memcpy(content.data(), packed, entry.size);
  } else if (entry.size != 0 && !Inflate(packed, entry.packed_size, content)) {
    return std::nullopt;
  }
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
  if (crc != entry.crc) return std::nullopt;
  return content;
}

bool ZipPackage::Contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

std::vector<std::string> ZipPackage::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

}  // namespace DuiLib
