// Takes the collection service's reply apart down to its verdict: the frame
// is dropped, the socket response decoded, its body decrypted and inflated,
// the envelope and its data map read, and the record under "detail" decoded
// as the response package. Every step that fails gives nothing.
#pragma once

#include <cstddef>
#include <memory>

#include "report/wire/upload_records.h"
#include "report/wire/wire_bytes.h"
#include "report/wire/wire_reader.h"

namespace Trovel {

// The reply without its first two and last two bytes, decoded as far as it
// goes; a reply shorter than four bytes gives an empty record. Nothing only
// when no record could be made.
std::unique_ptr<SocketResponsePackage> DecodeSocketResponse(const void* reply, size_t length);

// The response package in a socket response's body, or nothing.
std::unique_ptr<ResponsePackage> DecodeResponsePackage(const WireBytes& body);

// The envelope after its 4-byte length: kWireOk or the failing step's code.
int DecodeReplyEnvelope(const void* bytes, size_t length, ReplyEnvelope& envelope);

// The data map at tag 0 (absent: empty) from string keys to byte-list
// values, both kept raw.
int ReadReplyData(WireReader& reader, WireMap& data);

}  // namespace Trovel
