/*
 * Packs one event for upload in nested layers. BuildEventRecord escapes the parameters into an
 * event record and serializes it into a request package. EncodeRequestPackage serializes that
 * package, and CompressAndEncrypt turns it into a body. BuildSocketRequestPackage wraps the body
 * with the header entries and the session key, and FrameSocketRequest puts the length in front and
 * CR LF behind. BuildUploadPacket runs these steps in order and stops at the first failure.
 */
#include "report/wire/upload_packet.h"

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "report/cipher/session_key.h"
#include "report/cipher/upload_cipher.h"
#include "report/trovel_config.h"
#include "report/utils/wall_clock.h"
#include "report/wire/wire_types.h"
#include "report/wire/wire_writer.h"

namespace Trovel {
namespace {

constexpr int32_t kRequestField0 = 2;

// The socket request header, in the order the service reads it; the
// wrapped session key goes under "tro_key".
constexpr const char* kHeaderSdkPlatform[2] = {"sdk_platform", "2"};
constexpr const char* kHeaderEncryption[2] = {"encr_type", "rsapost"};
constexpr const char* kHeaderVersion[2] = {"version", "v2"};
constexpr const char* kHeaderCommand[2] = {"cmd", "request_v2"};
constexpr const char* kHeaderWireVersion[2] = {"wire_version", "3.0"};
constexpr const char* kHeaderCompression[2] = {"TYPE_COMPRESS", "2"};
constexpr char kHeaderSessionKey[] = "tro_key";

}  // namespace

int64_t GetEventTime(const ParamMap& params) {
  const int64_t now = WallClockMilliseconds();
  const auto found = params.find("event_time");
  if (found == params.end()) return now;
  const char* text = found->second.c_str();
  char* end = nullptr;
  errno = 0;
  // strtoll skips leading blanks, takes a sign and stops at the first non-digit, so "123ms" gives
  // 123. Only text with no leading number, or a number outside long long, falls back to now.
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return now;
  return value;
}

int EscapeParamValue(const char* source, int source_length, char* destination, int destination_size) {
  if (!source || !destination || source_length < 1 || destination_size < 1) return 0;
  int written = 0;
  auto put = [&](const char* bytes, int count) {
    // Using >= keeps one byte free for the zero. With destination_size 4, "%26" fits into an empty
    // buffer (0 + 3 < 4), but no byte after it does (3 + 1 is not below 4).
    if (written + count >= destination_size) return false;  // keep room for the terminator
    std::memcpy(destination + written, bytes, count);
    written += count;
    return true;
  };
  for (int i = 0; i < source_length; ++i) {
    const char byte = source[i];
    bool room;
    switch (byte) {
      case '\r':
      case '\n':
        room = put(" ", 1);
        break;
      case '&':
        room = put("%26", 3);
        break;
      case '+':
        room = put("%2B", 3);
        break;
      case '=':
        room = put("%3D", 3);
        break;
      case '|':
        room = put("%7C", 3);
        break;
      default:
        room = put(&byte, 1);
    }
    // An escape that no longer fits ends the copy: the value is cut before it, never inside it,
    // and what was written is still terminated.
    if (!room) break;
  }
  destination[written] = 0;
  return written;
}

int FillRequestPackage(RequestPackage& package) {
  package.field0 = kRequestField0;
  const std::string& app_key = LibraryConfig().app_key;
  if (!package.app_key.Assign(app_key.data(), app_key.size()) ||
      !package.sdk_version.Assign(kRequestSdkVersion, std::strlen(kRequestSdkVersion)) ||
      !package.platform.Assign(kRequestPlatform, std::strlen(kRequestPlatform))) {
    return kWireBadArgument;
  }
  return kWireOk;
}

std::unique_ptr<RequestPackage> BuildEventRecord(const std::string& event_code, const ParamMap& params) {
  auto event = CreateRecord<EventRecord>();
  if (!event) return nullptr;
  const std::string_view code(event_code.c_str());  // up to the first zero byte
  if (!event->event_code.Assign(code.data(), code.size())) return nullptr;
  event->event_time = GetEventTime(params);
  std::vector<char> escaped;
  for (const auto& [key, value] : params) {
    // This limit keeps value.size() * 3 + 1 within int: at most 715827881 * 3 + 1 = 2147483644.
    if (value.size() >= static_cast<size_t>(INT32_MAX / 3)) return nullptr;
    // Three bytes per source byte plus the terminator, so EscapeParamValue never cuts a value
    // here; the one buffer is reused for every parameter.
    const size_t room = value.size() * 3 + 1;
    try {
      escaped.resize(room);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    const int length = EscapeParamValue(value.data(), static_cast<int>(value.size()), escaped.data(),
                                        static_cast<int>(room));
    if (event->params.Add(key, std::string_view(escaped.data(), length)) != kWireOk) return nullptr;
  }
  WireWriter writer;
  if (writer.WriteRecord(*event) != kWireOk) return nullptr;

  auto package = CreateRecord<RequestPackage>();
  if (!package || FillRequestPackage(*package) != kWireOk) return nullptr;
  // The request package carries the event as its serialized bytes, not as a nested record.
  if (package->events.Append(writer.bytes().data(), writer.bytes().size()) != kWireOk) return nullptr;
  return package;
}

std::optional<WireBytes> EncodeRequestPackage(const RequestPackage& package) {
  WireWriter writer;
  if (package.Write(writer) != kWireOk) return std::nullopt;
  return writer.TakeBytes();
}

std::unique_ptr<SocketRequestPackage> BuildSocketRequestPackage(const WireBytes& encrypted_body) {
  auto package = CreateRecord<SocketRequestPackage>();
  if (!package) return nullptr;
  const SessionKey& key = GetSessionKey();
  // The wrapped key is taken as exactly kWrappedKeyLength bytes, not up to a zero, and it is read
  // from the session key each time a package is built.
  const std::pair<std::string_view, std::string_view> header[] = {
      {kHeaderSdkPlatform[0], kHeaderSdkPlatform[1]},
      {kHeaderEncryption[0], kHeaderEncryption[1]},
      {kHeaderVersion[0], kHeaderVersion[1]},
      {kHeaderCommand[0], kHeaderCommand[1]},
      {kHeaderSessionKey, std::string_view(key.wrapped_key, kWrappedKeyLength)},
      {kHeaderWireVersion[0], kHeaderWireVersion[1]},
      {kHeaderCompression[0], kHeaderCompression[1]},
  };
  // Entries are added in the array's order, with the session key fifth; one failed Add drops the
  // whole package.
  for (const auto& [name, value] : header) {
    if (package->header.Add(name, value) != kWireOk) return nullptr;
  }
  // The body is copied, so the encrypted bytes may be released after this.
  if (!package->body.Assign(encrypted_body.data(), encrypted_body.size())) return nullptr;
  return package;
}

std::optional<WireBytes> FrameSocketRequest(const SocketRequestPackage& package) {
  WireWriter writer;
  if (package.Write(writer) != kWireOk) return std::nullopt;
  // The 4 counts the 2-byte length field and the 2-byte line end: a 100-byte package gives 104,
  // written as 0x00 0x68.
  const size_t frame_length = static_cast<size_t>(writer.bytes().size()) + 4;
  // The length field cannot describe a larger frame; the service would
  // misread it.
  if (frame_length > kMaxFrameLength) return std::nullopt;
  const uint8_t length[2] = {static_cast<uint8_t>(frame_length >> 8), static_cast<uint8_t>(frame_length)};
  static constexpr uint8_t kLineEnd[2] = {'\r', '\n'};
  WireBytes frame;
  if (!frame.Append(length, sizeof length) || !frame.Append(writer.bytes().data(), writer.bytes().size()) ||
      !frame.Append(kLineEnd, sizeof kLineEnd)) {
    return std::nullopt;
  }
  return frame;
}

bool BuildUploadPacket(const std::string& event_code, const ParamMap& params, std::string& output) {
  if (event_code.empty()) return false;
  std::optional<WireBytes> encoded;
  {
    const std::unique_ptr<RequestPackage> package = BuildEventRecord(event_code, params);
    if (!package) return false;
    encoded = EncodeRequestPackage(*package);
  }
  if (!encoded) return false;
  const std::optional<WireBytes> encrypted = CompressAndEncrypt(*encoded);
  if (!encrypted) return false;
  const std::unique_ptr<SocketRequestPackage> socket_package = BuildSocketRequestPackage(*encrypted);
  if (!socket_package) return false;
  const std::optional<WireBytes> frame = FrameSocketRequest(*socket_package);
  if (!frame) return false;
  // output is written only here, so any earlier failure leaves it untouched.
  try {
    output.assign(frame->view());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace Trovel
