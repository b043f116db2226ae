// The vocabulary of the reporting library's tagged binary encoding: the
// status codes every codec operation returns and the type codes a field head
// carries. Uploads and replies of the event-collection service use it.
#pragma once

#include <cstdint>

namespace Trovel {

// Results of the codec's operations; failures are never thrown.
inline constexpr int kWireOk = 0;
inline constexpr int kWireMalformed = -3;    // the reader's error text says why
inline constexpr int kWireBadArgument = -5;  // missing or negative argument, or no memory
inline constexpr int kWireAbsent = -6;       // an optional field is not there (between head lookup and typed reads)

// The type code in a field's head.
enum WireType : uint8_t {
  kWireInt8 = 0,
  kWireInt16 = 1,
  kWireInt32 = 2,
  kWireInt64 = 3,
  kWireFloat = 4,
  kWireDouble = 5,
  kWireShortString = 6,
  kWireLongString = 7,
  kWireMap = 8,
  kWireList = 9,
  kWireRecordBegin = 10,
  kWireRecordEnd = 11,
  kWireZero = 12,
  kWireByteList = 13,
};

// Heads of tag 15 and above take two bytes; a first byte of 240 or more
// announces that form.
inline constexpr uint8_t kWireFirstLongTag = 15;
inline constexpr uint8_t kWireLongHeadMark = 0xF0;

// A long string longer than this is refused by the reader.
inline constexpr int32_t kWireMaxStringLength = 104857600;

}  // namespace Trovel
