#include "report/wire/wire_writer.h"

#include <cstdint>
#include <limits>

#include "report/wire/wire_types.h"

namespace Trovel {

int WireWriter::WriteHead(uint8_t type, uint8_t tag) {
  size_t length = 1;
  if (tag < kWireFirstLongTag) {
    head_[0] = static_cast<uint8_t>((tag << 4) | (type & 0x0F));
  } else {
    head_[0] = static_cast<uint8_t>(kWireLongHeadMark | (type & 0x0F));
    head_[1] = tag;
    length = 2;
  }
  return out_.Append(head_, length) ? kWireOk : kWireBadArgument;
}

int WireWriter::WriteInt8(int8_t value, uint8_t tag) {
  if (value == 0) return WriteHead(kWireZero, tag);
  return WriteFixed(kWireInt8, static_cast<uint8_t>(value), 1, tag);
}

int WireWriter::WriteFixed(uint8_t type, uint64_t value, size_t width, uint8_t tag) {
  const int result = WriteHead(type, tag);
  if (result != kWireOk) return result;
  uint8_t bytes[8];
  for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  return AppendRaw(bytes, width);
}

int WireWriter::WriteInt16(int16_t value, uint8_t tag) {
  if (value >= INT8_MIN && value <= INT8_MAX) return WriteInt8(static_cast<int8_t>(value), tag);
  return WriteFixed(kWireInt16, static_cast<uint16_t>(value), 2, tag);
}

int WireWriter::WriteInt32(int32_t value, uint8_t tag) {
  if (value >= INT16_MIN && value <= INT16_MAX) return WriteInt16(static_cast<int16_t>(value), tag);
  return WriteFixed(kWireInt32, static_cast<uint32_t>(value), 4, tag);
}

int WireWriter::WriteInt64(int64_t value, uint8_t tag) {
  if (value >= INT32_MIN && value <= INT32_MAX) return WriteInt32(static_cast<int32_t>(value), tag);
  return WriteFixed(kWireInt64, static_cast<uint64_t>(value), 8, tag);
}

int WireWriter::WriteString(const void* bytes, size_t length, uint8_t tag) {
  if ((length > 0 && !bytes) || length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return kWireBadArgument;
  }
  const int result = length < 256 ? WriteFixed(kWireShortString, length, 1, tag)
                                  : WriteFixed(kWireLongString, length, 4, tag);
  if (result != kWireOk) return result;
  return AppendRaw(bytes, length);
}
int WireWriter::WriteStringMap(const WireMap& map, uint8_t tag) {
  if (map.keys().count() != map.values().count()) return kWireBadArgument;
  int result = WriteHead(kWireMap, tag);
  if (result == kWireOk) result = WriteInt32(static_cast<int32_t>(map.count()), 0);
  for (uint32_t i = 0; i < map.count() && result == kWireOk; ++i) {
    result = WriteString(map.Key(i), 0);
    if (result == kWireOk) result = WriteString(map.Value(i), 1);
  }
  return result;
}

int WireWriter::WriteByteList(const void* bytes, size_t length, uint8_t tag) {
  if ((length > 0 && !bytes) || length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return kWireBadArgument;
  }
  int result = WriteHead(kWireByteList, tag);
  if (result == kWireOk) result = WriteHead(kWireInt8, 0);  // the element head
  if (result == kWireOk) result = WriteInt32(static_cast<int32_t>(length), 0);
  if (result == kWireOk) result = AppendRaw(bytes, length);
  return result;
}

int WireWriter::WriteRecord(const WireRecord& record) {
  WireWriter fields;
  int result = record.Write(fields);
  if (result == kWireOk) result = WriteHead(kWireRecordBegin, 0);
  if (result == kWireOk) result = AppendRaw(fields.bytes().data(), fields.bytes().size());
  if (result == kWireOk) result = WriteHead(kWireRecordEnd, 0);
  return result;
}

int WireWriter::AppendRaw(const void* bytes, size_t length) {
  return out_.Append(bytes, length) ? kWireOk : kWireBadArgument;
}

}  // namespace Trovel
