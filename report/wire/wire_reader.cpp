#include "report/wire/wire_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "report/wire/wire_types.h"

namespace Trovel {
namespace {

// Maps, lists and records nested deeper than this are refused: skipping
// them recurses.
constexpr int kMaxNesting = 100;

// Keeps the reader's nesting depth for one container skip.
class NestingScope {
 public:
  explicit NestingScope(int& depth) : depth_(depth) { ++depth_; }
  ~NestingScope() { --depth_; }
  bool too_deep() const { return depth_ > kMaxNesting; }

 private:
  int& depth_;
};

}  // namespace

int WireReader::SetBuffer(const void* bytes, int64_t length) {
  if (!bytes || length < 0) return kWireBadArgument;
  if (!input_.Assign(bytes, static_cast<size_t>(length))) return kWireBadArgument;
  position_ = 0;
  head_ = {};
  error_[0] = 0;
  return kWireOk;
}

int WireReader::Fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(error_, sizeof error_, format, arguments);
  va_end(arguments);
  return kWireMalformed;
}

int WireReader::Overflow() { return Fail("buffer overflow when peekBuf, over %u.", input_.size()); }

int WireReader::Advance(uint64_t length) {
  if (length > input_.size() - position_) return Overflow();
  position_ += static_cast<uint32_t>(length);
  return kWireOk;
}

int WireReader::PeekHead(WireHead* head, uint32_t* head_size) {
  if (!head || !head_size) return kWireBadArgument;
  if (position_ >= input_.size()) return Overflow();
  const uint8_t first = input_.data()[position_];
  if (first >= kWireLongHeadMark) {
    if (position_ + 1 >= input_.size()) return Overflow();
    head->tag = input_.data()[position_ + 1];
    *head_size = 2;
  } else {
    head->tag = first >> 4;
    *head_size = 1;
  }
  head->type = first & 0x0F;
  head_ = *head;
  return kWireOk;
}

int WireReader::PeekBuf(void* destination, uint32_t length, uint32_t offset) {
  if (!destination && length > 0) return kWireBadArgument;
  const uint64_t end = static_cast<uint64_t>(position_) + offset + length;
  if (end > input_.size()) return Overflow();
  if (length > 0) std::memcpy(destination, input_.data() + position_ + offset, length);
  return kWireOk;
}

int WireReader::ReadBigEndian(uint32_t width, uint64_t* value) {
  uint8_t bytes[8] = {};
  const int result = PeekBuf(bytes, width, 0);
  if (result != kWireOk) return result;
  uint64_t number = 0;
  for (uint32_t i = 0; i < width; ++i) number = (number << 8) | bytes[i];
  *value = number;
  position_ += width;
  return kWireOk;
}

int WireReader::SkipToTag(uint8_t tag) {
  for (;;) {
    WireHead head;
    uint32_t head_size = 0;
    int result = PeekHead(&head, &head_size);
    if (result != kWireOk) return result;
    if (head.tag == tag) return kWireOk;
    if (head.tag > tag || head.type == kWireRecordEnd) return Fail("tag %d not found", tag);
    position_ += head_size;
    result = SkipField(head.type);
    if (result != kWireOk) return result;
  }
}

int WireReader::PassField() {
  WireHead head;
  uint32_t head_size = 0;
  int result = PeekHead(&head, &head_size);
  if (result != kWireOk) return result;
  position_ += head_size;
  return SkipField(head.type);
}

int WireReader::SkipField(uint8_t type) {
  switch (type) {
    case kWireInt8:
      return Advance(1);
    case kWireInt16:
      return Advance(2);
    case kWireInt32:
    case kWireFloat:
      return Advance(4);
    case kWireInt64:
    case kWireDouble:
      return Advance(8);
    case kWireShortString: {
      uint64_t length = 0;
      const int result = ReadBigEndian(1, &length);
      return result == kWireOk ? Advance(length) : result;
    }
    case kWireLongString: {
      uint64_t length = 0;
      const int result = ReadBigEndian(4, &length);
      // A length with the sign bit set is negative; Advance refuses it as
      // running past the input.
      return result == kWireOk ? Advance(length) : result;
    }
    case kWireMap:
    case kWireList: {
      NestingScope scope(nesting_);
      if (scope.too_deep()) return Fail("nesting too deep, depth: %d", nesting_);
      int32_t count = 0;
      int result = ReadInt32(count, 0, true);
      if (result != kWireOk) return result;
      if (count < 0) return Fail("invalid size, tag: %d, type: %d, size: %d", 0, type, count);
      const int64_t fields = type == kWireMap ? 2 * static_cast<int64_t>(count) : count;
      // Each field takes at least one byte, so this ends with the input.
      for (int64_t i = 0; i < fields; ++i) {
        result = PassField();
        if (result != kWireOk) return result;
      }
      return kWireOk;
    }
    case kWireRecordBegin: {
      NestingScope scope(nesting_);
      if (scope.too_deep()) return Fail("nesting too deep, depth: %d", nesting_);
      return SkipToRecordEnd();
    }
    case kWireRecordEnd:
    case kWireZero:
      return kWireOk;
    case kWireByteList: {
      WireHead element;
      uint32_t head_size = 0;
      int result = PeekHead(&element, &head_size);
      if (result != kWireOk) return result;
      if (element.type != kWireInt8) {
        return Fail("skipField with invalid type, type value: %d, %d.", kWireByteList, element.type);
      }
      position_ += head_size;
      int32_t length = 0;
      result = ReadInt32(length, 0, true);
      if (result != kWireOk) return result;
      if (length < 0) return Overflow();
      return Advance(static_cast<uint64_t>(length));
    }
    default:
      return Fail("skipField with invalid type, type value:%d.", type);
  }
}

int WireReader::SkipToRecordEnd() {
  // Nested record frames are counted here without recursion.
  uint64_t depth = 1;
  for (;;) {
    WireHead head;
    uint32_t head_size = 0;
    int result = PeekHead(&head, &head_size);
    if (result != kWireOk) return result;
    position_ += head_size;
    if (head.type == kWireRecordBegin) {
      ++depth;
    } else if (head.type == kWireRecordEnd) {
      if (--depth == 0) return kWireOk;
    } else {
      result = SkipField(head.type);
      if (result != kWireOk) return result;
    }
  }
}

int WireReader::ReadHead(uint8_t tag, bool required) {
  if (SkipToTag(tag) != kWireOk) {
    if (!required) return kWireAbsent;
    return Fail("require field not exist, tag: %d", tag);
  }
  WireHead head;
  uint32_t head_size = 0;
  PeekHead(&head, &head_size);
  position_ += head_size;
  return kWireOk;
}

int WireReader::ReadIntegerValue(uint8_t widest_type, const char* name, uint8_t tag, int64_t* value) {
  const uint8_t type = head_.type;
  if (type == kWireZero) {
    *value = 0;
    return kWireOk;
  }
  if (type > widest_type) return Fail("read '%s' type mismatch, tag: %d, get type: %d.", name, tag, type);
  const uint32_t width = 1u << type;  // 1, 2, 4 or 8 bytes
  uint64_t raw = 0;
  const int result = ReadBigEndian(width, &raw);
  if (result != kWireOk) return result;
  switch (width) {
    case 1:
      *value = static_cast<int8_t>(raw);
      break;
    case 2:
      *value = static_cast<int16_t>(raw);
      break;
    case 4:
      *value = static_cast<int32_t>(raw);
      break;
    default:
      *value = static_cast<int64_t>(raw);
  }
  return kWireOk;
}

int WireReader::ReadInteger(int64_t* value, uint8_t widest_type, const char* name, uint8_t tag, bool required) {
  const int result = ReadHead(tag, required);
  if (result != kWireOk) return result;
  return ReadIntegerValue(widest_type, name, tag, value);
}

template <typename Integer>
int WireReader::ReadIntegerInto(Integer& value, uint8_t widest_type, const char* name, uint8_t tag, bool required) {
  int64_t number = 0;
  const int result = ReadInteger(&number, widest_type, name, tag, required);
  if (result == kWireAbsent) return kWireOk;
  if (result == kWireOk) value = static_cast<Integer>(number);
  return result;
}

int WireReader::ReadInt8(int8_t& value, uint8_t tag, bool required) {
  return ReadIntegerInto(value, kWireInt8, "Char", tag, required);
}

int WireReader::ReadInt16(int16_t& value, uint8_t tag, bool required) {
  return ReadIntegerInto(value, kWireInt16, "Short", tag, required);
}

int WireReader::ReadInt32(int32_t& value, uint8_t tag, bool required) {
  return ReadIntegerInto(value, kWireInt32, "Int32", tag, required);
}

int WireReader::ReadInt64(int64_t& value, uint8_t tag, bool required) {
  return ReadIntegerInto(value, kWireInt64, "Int64", tag, required);
}

int WireReader::ReadString(WireBytes& value, uint8_t tag, bool required) {
  int result = ReadHead(tag, required);
  if (result == kWireAbsent) return kWireOk;
  if (result != kWireOk) return result;
  uint64_t length = 0;
  if (head_.type == kWireShortString) {
    result = ReadBigEndian(1, &length);
  } else if (head_.type == kWireLongString) {
    result = ReadBigEndian(4, &length);
    const int32_t signed_length = static_cast<int32_t>(length);
    if (result == kWireOk && (signed_length < 0 || signed_length > kWireMaxStringLength)) {
      return Fail("invalid string size, tag: %d, size: %d", tag, signed_length);
    }
  } else {
    return Fail("read 'string' type mismatch, tag: %d, get type: %d.", tag, head_.type);
  }
  if (result != kWireOk) return result;
  if (length > input_.size() - position_) return Overflow();
  if (!value.Assign(input_.data() + position_, length)) return kWireBadArgument;
  position_ += static_cast<uint32_t>(length);
  return kWireOk;
}

int WireReader::ReadMap(WireMap& value, uint8_t tag, bool required) {
  int result = ReadHead(tag, required);
  if (result == kWireAbsent) return kWireOk;
  if (result != kWireOk) return result;
  if (head_.type != kWireMap) return Fail("read 'map' type mismatch, tag: %d, get type: %d.", tag, head_.type);
  int32_t count = 0;
  result = ReadInt32(count, 0, true);
  if (result != kWireOk) return result;
  if (count < 0) return Fail("invalid map, tag: %d, size: %d", tag, count);
  NestingScope scope(nesting_);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t key_start = position_;
    result = PassField();
    if (result != kWireOk) return result;
    const uint32_t value_start = position_;
    result = PassField();
    if (result != kWireOk) return result;
    const auto* data = reinterpret_cast<const char*>(input_.data());
    result = value.keys().Append(data + key_start, value_start - key_start);
    if (result == kWireOk) result = value.values().Append(data + value_start, position_ - value_start);
    if (result != kWireOk) return result;
  }
  return kWireOk;
}

int WireReader::ReadList(WireList& value, uint8_t tag, bool required) {
  int result = ReadHead(tag, required);
  if (result == kWireAbsent) return kWireOk;
  if (result != kWireOk) return result;
  if (head_.type != kWireList) {
    return Fail("read 'vector' type mismatch, tag: %d, get type: %d.", tag, head_.type);
  }
  int32_t count = 0;
  result = ReadInt32(count, 0, true);
  if (result != kWireOk) return result;
  if (count < 0) return Fail("invalid size, tag: %d, type: %d, size: %d", tag, kWireList, count);
  NestingScope scope(nesting_);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t start = position_;
    result = PassField();
    if (result != kWireOk) return result;
    result = value.Append(input_.data() + start, position_ - start);
    if (result != kWireOk) return result;
  }
  return kWireOk;
}

int WireReader::ReadByteList(WireBytes& value, uint8_t tag) {
  int result = ReadHead(tag, true);
  if (result != kWireOk) return result;
  if (head_.type != kWireByteList) return Fail("type mismatch, tag: %d, type: %d", tag, head_.type);
  WireHead element;
  uint32_t head_size = 0;
  result = PeekHead(&element, &head_size);
  if (result != kWireOk) return result;
  if (element.type != kWireInt8) {
    return Fail("type mismatch, tag: %d, type: %d, %d", tag, kWireByteList, element.type);
  }
  position_ += head_size;
  int32_t length = 0;
  result = ReadInt32(length, 0, true);
  if (result != kWireOk) return result;
  if (length < 0) return Fail("invalid size, tag: %d, type: %d, %d, size: %d", tag, kWireByteList, kWireInt8, length);
  if (static_cast<uint32_t>(length) > input_.size() - position_) return Overflow();
  if (!value.Assign(input_.data() + position_, static_cast<size_t>(length))) return kWireBadArgument;
  position_ += static_cast<uint32_t>(length);
  return kWireOk;
}

int WireReader::ReadRecord(WireRecord& record) {
  int result = ReadHead(0, true);
  if (result != kWireOk) return result;
  if (head_.type != kWireRecordBegin) {
    return Fail("read 'struct' type mismatch, tag: %d, get type: %d.", 0, head_.type);
  }
  const uint32_t start = position_;
  {
    NestingScope scope(nesting_);
    result = SkipToRecordEnd();
  }
  if (result != kWireOk) return result;
  // The content ends before the one-byte record-end head.
  const int64_t length = static_cast<int64_t>(position_) - 1 - start;
  if (length < 0) return kWireBadArgument;
  WireReader content;
  result = content.SetBuffer(input_.data() + start, length);
  if (result != kWireOk) return result;
  result = record.Read(content);
  if (result == kWireMalformed) std::memcpy(error_, content.error_, sizeof error_);
  return result;
}

}  // namespace Trovel
