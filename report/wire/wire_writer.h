// Writes fields of the tagged binary encoding. Integers take the smallest
// form that holds their value whatever their declared width; strings below
// 256 bytes take the short form. Every operation returns a status code; after
// a failure the output holds what was appended before it and is discarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/wire/wire_bytes.h"
#include "report/wire/wire_record.h"

namespace Trovel {

class WireWriter {
 public:
  int WriteHead(uint8_t type, uint8_t tag);
  int WriteInt8(int8_t value, uint8_t tag);
  int WriteInt16(int16_t value, uint8_t tag);
  int WriteInt32(int32_t value, uint8_t tag);
  int WriteInt64(int64_t value, uint8_t tag);
  int WriteString(const void* bytes, size_t length, uint8_t tag);
  int WriteString(std::string_view text, uint8_t tag) { return WriteString(text.data(), text.size(), tag); }
  // A map of raw strings to raw strings, in the order the entries were added.
  int WriteStringMap(const WireMap& map, uint8_t tag);
  int WriteByteList(const void* bytes, size_t length, uint8_t tag);
  int WriteByteList(const WireBytes& bytes, uint8_t tag) { return WriteByteList(bytes.data(), bytes.size(), tag); }
  // The record nested at tag 0: 0A, its fields, 0B.
  int WriteRecord(const WireRecord& record);
  // Bytes as they are (elements that are already encoded).
  int AppendRaw(const void* bytes, size_t length);
  int AppendRaw(std::string_view bytes) { return AppendRaw(bytes.data(), bytes.size()); }

  const WireBytes& bytes() const { return out_; }
  WireBytes TakeBytes() { return static_cast<WireBytes&&>(out_); }

 private:
  // A head and `width` bytes of `value`, most significant first.
  int WriteFixed(uint8_t type, uint64_t value, size_t width, uint8_t tag);

  WireBytes out_;
  uint8_t head_[2] = {};
};

}  // namespace Trovel
