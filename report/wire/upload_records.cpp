#include "report/wire/upload_records.h"

#include "report/wire/wire_reader.h"
#include "report/wire/wire_types.h"
#include "report/wire/wire_writer.h"

namespace Trovel {
namespace {

// A map whose entries are kept encoded: head, count, then the entries as
// they are.
int WriteEncodedMap(WireWriter& writer, const WireMap& map, uint8_t tag) {
  if (map.keys().count() != map.values().count()) return kWireBadArgument;
  int result = writer.WriteHead(kWireMap, tag);
  if (result == kWireOk) result = writer.WriteInt32(static_cast<int32_t>(map.count()), 0);
  for (uint32_t i = 0; i < map.count() && result == kWireOk; ++i) {
    result = writer.AppendRaw(map.Key(i));
    if (result == kWireOk) result = writer.AppendRaw(map.Value(i));
  }
  return result;
}

int WriteList(WireWriter& writer, const WireList& list, uint8_t tag) {
  int result = writer.WriteHead(kWireList, tag);
  if (result == kWireOk) result = writer.WriteInt32(static_cast<int32_t>(list.count()), 0);
  for (uint32_t i = 0; i < list.count() && result == kWireOk; ++i) result = writer.AppendRaw(list.Element(i));
  return result;
}

}  // namespace

int EventRecord::Write(WireWriter& writer) const {
  int result = writer.WriteString(field0.view(), 0);
  if (result == kWireOk) result = writer.WriteString(field1.view(), 1);
  if (result == kWireOk) result = writer.WriteString(field2.view(), 2);
  if (result == kWireOk) result = writer.WriteString(event_code.view(), 3);
  if (result == kWireOk) result = writer.WriteInt32(field4, 4);
  if (result == kWireOk) result = writer.WriteStringMap(params, 5);
  if (result == kWireOk) result = writer.WriteByteList(field6, 6);
  if (result == kWireOk) result = writer.WriteInt64(event_time, 7);
  if (result == kWireOk) result = writer.WriteInt8(flag8, 8);
  if (result == kWireOk) result = writer.WriteInt16(field9, 9);
  if (result == kWireOk) result = writer.WriteString(field10.view(), 10);
  return result;
}

int EventRecord::Read(WireReader& reader) {
  int result = reader.ReadString(field0, 0, false);
  if (result == kWireOk) result = reader.ReadString(field1, 1, false);
  if (result == kWireOk) result = reader.ReadString(field2, 2, false);
  if (result == kWireOk) result = reader.ReadString(event_code, 3, true);
  if (result == kWireOk) result = reader.ReadInt32(field4, 4, false);
  if (result == kWireOk) result = reader.ReadMap(params, 5, false);
  // Tag 6 is passed over by the lookup of tag 7.
  if (result == kWireOk) result = reader.ReadInt64(event_time, 7, true);
  if (result == kWireOk) {
    result = reader.ReadInt8(flag8, 8, false);
    flag8 = flag8 != 0 ? 1 : 0;
  }
  if (result == kWireOk) result = reader.ReadInt16(field9, 9, false);
  if (result == kWireOk) result = reader.ReadString(field10, 10, false);
  return result;
}

int RequestPackage::Write(WireWriter& writer) const {
  int result = writer.WriteInt32(field0, 0);
  if (result == kWireOk) result = writer.WriteString(app_key.view(), 1);
  if (result == kWireOk) result = writer.WriteString(field2.view(), 2);
  if (result == kWireOk) result = writer.WriteString(sdk_version.view(), 3);
  if (result == kWireOk) result = WriteList(writer, events, 4);
  if (result == kWireOk) result = writer.WriteString(field5.view(), 5);
  if (result == kWireOk) result = writer.WriteStringMap(field6, 6);
  if (result == kWireOk) result = writer.WriteString(field7.view(), 7);
  if (result == kWireOk) result = writer.WriteString(field8.view(), 8);
  if (result == kWireOk) result = writer.WriteString(field9.view(), 9);
  if (result == kWireOk) result = writer.WriteString(platform.view(), 10);
  return result;
}

int RequestPackage::Read(WireReader& reader) {
  int result = reader.ReadInt32(field0, 0, true);
  if (result == kWireOk) result = reader.ReadString(app_key, 1, true);
  if (result == kWireOk) result = reader.ReadString(field2, 2, true);
  if (result == kWireOk) result = reader.ReadString(sdk_version, 3, true);
  if (result == kWireOk) result = reader.ReadList(events, 4, true);
  if (result == kWireOk) result = reader.ReadString(field5, 5, false);
  if (result == kWireOk) result = reader.ReadMap(field6, 6, false);
  if (result == kWireOk) result = reader.ReadString(field7, 7, false);
  if (result == kWireOk) result = reader.ReadString(field8, 8, false);
  if (result == kWireOk) result = reader.ReadString(field9, 9, false);
  if (result == kWireOk) result = reader.ReadString(platform, 10, false);
  return result;
}

int SocketRequestPackage::Write(WireWriter& writer) const {
  int result = writer.WriteStringMap(header, 0);
  if (result == kWireOk) result = writer.WriteByteList(body, 1);
  return result;
}

int SocketRequestPackage::Read(WireReader& reader) {
  int result = reader.ReadMap(header, 0, true);
  if (result == kWireOk) result = reader.ReadByteList(body, 1);
  return result;
}

int SocketResponsePackage::Write(WireWriter& writer) const {
  int result = writer.WriteInt32(field0, 0);
  if (result == kWireOk) result = WriteEncodedMap(writer, header, 1);
  if (result == kWireOk) result = writer.WriteByteList(body, 2);
  if (result == kWireOk && !field3.empty()) result = writer.WriteString(field3.view(), 3);
  return result;
}

int SocketResponsePackage::Read(WireReader& reader) {
  int result = reader.ReadInt32(field0, 0, true);
  if (result == kWireOk) result = reader.ReadMap(header, 1, true);
  if (result == kWireOk) result = reader.ReadByteList(body, 2);
  if (result == kWireOk) result = reader.ReadString(field3, 3, false);
  return result;
}

int ReplyEnvelope::Write(WireWriter& writer) const {
  int result = writer.WriteInt16(field1, 1);
  if (result == kWireOk) result = writer.WriteInt8(field2, 2);
  if (result == kWireOk) result = writer.WriteInt32(field3, 3);
  if (result == kWireOk) result = writer.WriteInt32(field4, 4);
  if (result == kWireOk) result = writer.WriteString(field5.view(), 5);
  if (result == kWireOk) result = writer.WriteString(field6.view(), 6);
  if (result == kWireOk) result = writer.WriteByteList(data, 7);
  if (result == kWireOk) result = writer.WriteInt32(field8, 8);
  if (result == kWireOk) result = WriteEncodedMap(writer, field9, 9);
  if (result == kWireOk) result = WriteEncodedMap(writer, field10, 10);
  return result;
}

int ReplyEnvelope::Read(WireReader& reader) {
  int result = reader.ReadInt16(field1, 1, true);
  if (result == kWireOk) result = reader.ReadInt8(field2, 2, false);
  if (result == kWireOk) result = reader.ReadInt32(field3, 3, false);
  if (result == kWireOk) result = reader.ReadInt32(field4, 4, true);
  if (result == kWireOk) result = reader.ReadString(field5, 5, true);
  if (result == kWireOk) result = reader.ReadString(field6, 6, true);
  if (result == kWireOk) result = reader.ReadByteList(data, 7);
  if (result == kWireOk) result = reader.ReadInt32(field8, 8, false);
  if (result == kWireOk) result = reader.ReadMap(field9, 9, false);
  if (result == kWireOk) result = reader.ReadMap(field10, 10, false);
  return result;
}

int ResponsePackage::Write(WireWriter& writer) const {
  int result = writer.WriteInt32(this->result, 0);
  if (result == kWireOk) result = writer.WriteString(message.view(), 1);
  if (result == kWireOk) result = writer.WriteInt64(field2, 2);
  if (result == kWireOk) result = writer.WriteString(field3.view(), 3);
  return result;
}

int ResponsePackage::Read(WireReader& reader) {
  int status = reader.ReadInt32(result, 0, true);
  if (status == kWireOk) status = reader.ReadString(message, 1, true);
  if (status == kWireOk) status = reader.ReadInt64(field2, 2, true);
  if (status == kWireOk) status = reader.ReadString(field3, 3, true);
  return status;
}

}  // namespace Trovel
