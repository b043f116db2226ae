// Turns one event into the framed upload package the collection service
// reads: the event record inside a request package, compressed and
// encrypted, inside a socket request package with the session header, behind
// a 16-bit length and before CR LF. A step that fails gives nothing; the
// request layer retries the whole packing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "report/trovel_types.h"
#include "report/wire/upload_records.h"
#include "report/wire/wire_bytes.h"

namespace Trovel {

// The largest frame the 16-bit length can describe.
inline constexpr size_t kMaxFrameLength = 0xFFFF;
inline constexpr char kRequestSdkVersion[] = "1.1.2.3";
inline constexpr char kRequestPlatform[] = "win";

// True with the frame in `output`; false (output untouched) for an empty
// event code, a failed step or a package too large for one frame.
bool BuildUploadPacket(const std::string& event_code, const ParamMap& params, std::string& output);

// A request package holding the event record of `event_code` and `params`.
std::unique_ptr<RequestPackage> BuildEventRecord(const std::string& event_code, const ParamMap& params);

// Sets the package's constant fields and the configured application key.
int FillRequestPackage(RequestPackage& package);

// The parameter "event_time" read as a decimal number when it holds one
// that fits, else the current time; milliseconds since 1970 UTC.
int64_t GetEventTime(const ParamMap& params);

// Writes the value with CR and LF as spaces and "&", "+", "=", "|" as
// percent escapes, zero-terminated; returns the escaped length (0 for a
// missing buffer or an empty value). Three bytes per source byte and one
// for the terminator always suffice.
int EscapeParamValue(const char* source, int source_length, char* destination, int destination_size);

// The request package's fields at top level.
std::optional<WireBytes> EncodeRequestPackage(const RequestPackage& package);

// The socket request: the seven header entries and a copy of the body.
std::unique_ptr<SocketRequestPackage> BuildSocketRequestPackage(const WireBytes& encrypted_body);

// Length (16-bit big-endian, the whole frame), the encoded package, CR LF;
// nothing when the frame would exceed kMaxFrameLength.
std::optional<WireBytes> FrameSocketRequest(const SocketRequestPackage& package);

}  // namespace Trovel
