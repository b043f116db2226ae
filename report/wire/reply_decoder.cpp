/*
 * Decodes the collection service's replies layer by layer. DecodeSocketResponse strips the frame
 * bytes and reads the socket record. DecodeResponsePackage decrypts and inflates the body, reads
 * the envelope, reads its data map with ReadReplyData, and decodes the value under the verdict key
 * as the response record. Each layer reads with a fresh WireReader over a slice of the previous
 * layer's bytes.
 */
#include "report/wire/reply_decoder.h"

#include <optional>
#include <string_view>

#include "report/cipher/upload_cipher.h"
#include "report/wire/wire_types.h"

namespace Trovel {
namespace {

constexpr size_t kFrameHeadLength = 2;
constexpr size_t kFrameTailLength = 2;
constexpr size_t kEnvelopeLengthField = 4;
constexpr std::string_view kVerdictKey = "detail";

}  // namespace

std::unique_ptr<SocketResponsePackage> DecodeSocketResponse(const void* reply, size_t length) {
  auto package = CreateRecord<SocketResponsePackage>();
  // A reply too short to hold the head and tail still gives an empty record; null comes only when
  // the record cannot be created.
  if (!package || !reply || length < kFrameHeadLength + kFrameTailLength) return package;
  WireReader reader;
  const auto* bytes = static_cast<const uint8_t*>(reply);
  if (reader.SetBuffer(bytes + kFrameHeadLength, static_cast<int64_t>(length - kFrameHeadLength - kFrameTailLength)) ==
      kWireOk) {
    // Whatever was read is kept; a body that did not arrive stays empty.
    package->Read(reader);
  }
  return package;
}

int DecodeReplyEnvelope(const void* bytes, size_t length, ReplyEnvelope& envelope) {
  if (!bytes || length < kEnvelopeLengthField) return kWireMalformed;
  // The leading length is not needed: the fields end with the bytes.
  WireReader reader;
  int result = reader.SetBuffer(static_cast<const uint8_t*>(bytes) + kEnvelopeLengthField,
                                static_cast<int64_t>(length - kEnvelopeLengthField));
  if (result != kWireOk) return result;
  return envelope.Read(reader);
}

int ReadReplyData(WireReader& reader, WireMap& data) {
  int result = reader.ReadHead(0, false);
  // A data field missing at tag 0 means an empty map, not an error.
  if (result == kWireAbsent) return kWireOk;
  if (result != kWireOk) return result;
  if (reader.head().type != kWireMap) return kWireMalformed;
  int32_t count = 0;
  result = reader.ReadInt32(count, 0, true);
  if (result != kWireOk) return result;
  if (count < 0) return kWireMalformed;
  // Each entry is a string key at tag 0 and a byte list at tag 1. The first failing entry returns
  // its code, and the entries added before it stay in data.
  for (int32_t i = 0; i < count; ++i) {
    WireBytes key;
    WireBytes value;
    result = reader.ReadString(key, 0, true);
    if (result == kWireOk) result = reader.ReadByteList(value, 1);
    if (result == kWireOk) result = data.Add(key.view(), value.view());
    if (result != kWireOk) return result;
  }
  return kWireOk;
}

std::unique_ptr<ResponsePackage> DecodeResponsePackage(const WireBytes& body) {
  const std::optional<WireBytes> inflated = DecryptAndInflate(body);
  if (!inflated) return nullptr;

  auto envelope = CreateRecord<ReplyEnvelope>();
  if (!envelope || DecodeReplyEnvelope(inflated->data(), inflated->size(), *envelope) != kWireOk) return nullptr;

  WireReader data_reader;
  WireMap data("bytes");
  if (data_reader.SetBuffer(envelope->data.data(), envelope->data.size()) != kWireOk ||
      ReadReplyData(data_reader, data) != kWireOk) {
    return nullptr;
  }
  // The first entry whose key is the verdict key decides: its value is decoded as the response and
  // later ones are ignored. A map without that key gives null.
  for (uint32_t i = 0; i < data.count(); ++i) {
    if (data.Key(i) != kVerdictKey) continue;
    const std::string_view detail = data.Value(i);
    WireReader detail_reader;
    auto response = CreateRecord<ResponsePackage>();
    if (!response || detail_reader.SetBuffer(detail.data(), static_cast<int64_t>(detail.size())) != kWireOk ||
        detail_reader.ReadRecord(*response) != kWireOk) {
      return nullptr;
    }
    return response;
  }
  return nullptr;
}

}  // namespace Trovel
