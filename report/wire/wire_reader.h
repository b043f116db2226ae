// Reads fields of the tagged binary encoding from a private copy of its
// input. A field is looked up by tag, skipping the smaller tags before it;
// every length, count and skip is checked against the input and the nesting
// of maps, lists and records is bounded, so a hostile reply ends in
// kWireMalformed with an error text instead of a long loop or a read past the
// end. The error text keeps at most 31 characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/wire/wire_bytes.h"
#include "report/wire/wire_record.h"

namespace Trovel {

struct WireHead {
  uint8_t type = 0;
  uint8_t tag = 0;
};

class WireReader {
 public:
  // Copies the input and starts at its first byte. A missing buffer or a
  // negative length gives kWireBadArgument.
  int SetBuffer(const void* bytes, int64_t length);

  // The head at the position, without moving; `head_size` gets 1 or 2.
  int PeekHead(WireHead* head, uint32_t* head_size);
  // Copies `length` bytes that start `offset` bytes after the position.
  int PeekBuf(void* destination, uint32_t length, uint32_t offset);

  // Moves to the head of field `tag`, skipping smaller tags; a larger tag or
  // a record end first means the field is absent ("tag %d not found").
  int SkipToTag(uint8_t tag);
  // Skips the value of a field whose head was just passed.
  int SkipField(uint8_t type);
  // Moves past the record end that matches a record begin just passed.
  int SkipToRecordEnd();

  // Finds and passes the head of field `tag`: kWireAbsent for an absent
  // optional field, kWireMalformed for an absent required one.
  int ReadHead(uint8_t tag, bool required);

  // Typed reads: an absent optional field is success and leaves the
  // destination as it was.
  int ReadInt8(int8_t& value, uint8_t tag, bool required);
  int ReadInt16(int16_t& value, uint8_t tag, bool required);
  int ReadInt32(int32_t& value, uint8_t tag, bool required);
  int ReadInt64(int64_t& value, uint8_t tag, bool required);
  int ReadString(WireBytes& value, uint8_t tag, bool required);
  // Generic readers: each element's encoded bytes, head included.
  int ReadMap(WireMap& value, uint8_t tag, bool required);
  int ReadList(WireList& value, uint8_t tag, bool required);
  // Always required.
  int ReadByteList(WireBytes& value, uint8_t tag);
  // A record nested at tag 0; always required.
  int ReadRecord(WireRecord& record);

  const char* error_text() const { return error_; }
  uint32_t position() const { return position_; }
  uint32_t size() const { return input_.size(); }
  const WireHead& head() const { return head_; }

 private:
  // Sets the error text and gives kWireMalformed.
  int Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int Overflow();
  int Advance(uint64_t length);
  int ReadBigEndian(uint32_t width, uint64_t* value);
  // Reads a value of an integer type whose head was just passed.
  int ReadIntegerValue(uint8_t widest_type, const char* name, uint8_t tag, int64_t* value);
  int ReadInteger(int64_t* value, uint8_t widest_type, const char* name, uint8_t tag, bool required);
  // ReadInteger into a destination of the declared width; absent is success.
  template <typename Integer>
  int ReadIntegerInto(Integer& value, uint8_t widest_type, const char* name, uint8_t tag, bool required);
  // Passes one whole field (head and value); its bytes are [start, position).
  int PassField();

  WireBytes input_;
  uint32_t position_ = 0;
  WireHead head_;
  int nesting_ = 0;
  char error_[32] = {};
};

}  // namespace Trovel
