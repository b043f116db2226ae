// The records of one upload to the event-collection service and of its
// reply, in the tagged binary encoding. Each field's comment gives its tag;
// fields whose meaning belongs to the service keep the names of their tags
// and the values the service expects from this library. The library fills
// string maps with raw keys and values; reading a map keeps each entry
// encoded, head included.
#pragma once

#include <cstdint>

#include "report/wire/wire_bytes.h"
#include "report/wire/wire_record.h"

namespace Trovel {

// One event with its parameters.
class EventRecord : public WireRecord {
 public:
  static constexpr const char* kTypeName = "event.EventRecord";
  const char* type_name() const override { return kTypeName; }
  int Write(WireWriter& writer) const override;
  int Read(WireReader& reader) override;

  WireBytes field0;                     // 0, empty
  WireBytes field1;                     // 1, empty
  WireBytes field2;                     // 2, empty
  WireBytes event_code;                 // 3, required
  int32_t field4 = 0;                   // 4
  WireMap params{"string"};             // 5, values escaped
  WireBytes field6;                     // 6, byte list, always empty, not read
  int64_t event_time = 0;               // 7, required: milliseconds since 1970 UTC
  int8_t flag8 = 1;                     // 8, read as a flag
  int16_t field9 = 1;                   // 9
  WireBytes field10;                    // 10, empty
};

// One upload request: the library's identity and its events (one here).
class RequestPackage : public WireRecord {
 public:
  static constexpr const char* kTypeName = "common.RequestPackage";
  const char* type_name() const override { return kTypeName; }
  int Write(WireWriter& writer) const override;
  int Read(WireReader& reader) override;

  int32_t field0 = 0;                          // 0, required: 2
  WireBytes app_key;                           // 1, required
  WireBytes field2;                            // 2, required, empty
  WireBytes sdk_version;                       // 3, required: "1.1.2.3"
  WireList events{EventRecord::kTypeName};     // 4, required: encoded records nested at tag 0
  WireBytes field5;                            // 5
  WireMap field6{"string"};                    // 6
  WireBytes field7;                            // 7
  WireBytes field8;                            // 8
  WireBytes field9;                            // 9
  WireBytes platform;                          // 10: "win"
};

// The outer request: a text header and the compressed, encrypted request.
class SocketRequestPackage : public WireRecord {
 public:
  static constexpr const char* kTypeName = "common.SocketRequestPackage";
  const char* type_name() const override { return kTypeName; }
  int Write(WireWriter& writer) const override;
  int Read(WireReader& reader) override;

  WireMap header{"string"};  // 0, required
  WireBytes body;            // 1, required, byte list
};

// The outer reply.
class SocketResponsePackage : public WireRecord {
 public:
  static constexpr const char* kTypeName = "common.SocketResponsePackage";
  const char* type_name() const override { return kTypeName; }
  int Write(WireWriter& writer) const override;
  int Read(WireReader& reader) override;

  int32_t field0 = 0;       // 0, required
  WireMap header{"bytes"};  // 1, required; encoded entries
  WireBytes body;           // 2, required, byte list: compressed and encrypted
  WireBytes field3;         // 3, optional; not written when empty
};

// The decrypted and inflated reply body, after its 4-byte length.
class ReplyEnvelope : public WireRecord {
 public:
  static constexpr const char* kTypeName = "common.ReplyEnvelope";
  const char* type_name() const override { return kTypeName; }
  int Write(WireWriter& writer) const override;
  int Read(WireReader& reader) override;

  int16_t field1 = 2;        // 1, required
  int8_t field2 = 0;         // 2
  int32_t field3 = 0;        // 3
  int32_t field4 = 0;        // 4, required
  WireBytes field5;          // 5, required
  WireBytes field6;          // 6, required
  WireBytes data;            // 7, required, byte list: the reply data map
  int32_t field8 = 0;        // 8
  WireMap field9{"bytes"};   // 9, encoded entries
  WireMap field10{"bytes"};  // 10, encoded entries
};

// The service's verdict on one upload.
class ResponsePackage : public WireRecord {
 public:
  static constexpr const char* kTypeName = "common.ResponsePackage";
  const char* type_name() const override { return kTypeName; }
  int Write(WireWriter& writer) const override;
  int Read(WireReader& reader) override;

  static constexpr int32_t kRejected = -1;

  int32_t result = 0;   // 0, required
  WireBytes message;    // 1, required
  int64_t field2 = 0;   // 2, required
  WireBytes field3;     // 3, required
};

}  // namespace Trovel
