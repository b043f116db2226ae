// Building an upload: the event and request records byte for byte, the
// escaping of values, the event time, the socket request's header and the
// frame with its 16-bit length.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/cipher/session_key.h"
#include "report/tests/wire_test_bytes.h"
#include "report/trovel_config.h"
#include "report/wire/upload_packet.h"
#include "report/wire/wire_reader.h"
#include "report/wire/wire_types.h"
#include "report/wire/wire_writer.h"

namespace Trovel {
namespace {

using testing::Hex;
using testing::ToHex;

constexpr char kAppKey[] = "ABCDEFGHIJKLMNOP";

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The library's configuration with a test application key, restored after.
class UploadPacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = LibraryConfig().app_key;
    LibraryConfig().app_key = kAppKey;
  }
  void TearDown() override { LibraryConfig().app_key = saved_; }

 private:
  std::string saved_;
};

// The bytes of one string field at a reader's position.
std::string StringAt(std::string_view encoded, uint8_t tag) {
  WireReader reader;
  WireBytes value;
  reader.SetBuffer(encoded.data(), static_cast<int64_t>(encoded.size()));
  EXPECT_EQ(reader.ReadString(value, tag, true), kWireOk);
  return std::string(value.view());
}

const char kEventRecordExample[] =
    "06 00 16 00 26 00 36 06 6C 61 75 6E 63 68 4C 58 00 02 06 0A 65 76 65 6E 74 5F 74 69 6D 65 16 0D 31 37 30 30 "
    "30 30 30 30 30 30 30 30 30 06 01 6B 16 05 76 25 33 44 31 6D 00 0C 73 00 00 01 8B CF E5 68 00 80 01 90 01 A6 "
    "00";

TEST_F(UploadPacketTest, EventAndRequestRecordsMatchTheWorkedExample) {
  const ParamMap params = {{"event_time", "1700000000000"}, {"k", "v=1"}};
  const auto package = BuildEventRecord("launch", params);
  ASSERT_TRUE(package);
  ASSERT_EQ(package->events.count(), 1u);
  EXPECT_EQ(ToHex(package->events.Element(0)), "0A " + ToHex(Hex(kEventRecordExample)) + " 0B");

  const auto encoded = EncodeRequestPackage(*package);
  ASSERT_TRUE(encoded);
  const std::string expected = "00 02 16 10 " + ToHex(kAppKey) + " 26 00 36 07 31 2E 31 2E 32 2E 33 49 00 01 0A " +
                               ToHex(Hex(kEventRecordExample)) +
                               " 0B 56 00 68 0C 76 00 86 00 96 00 A6 03 77 69 6E";
  EXPECT_EQ(ToHex(*encoded), expected);

  // And the records read back.
  RequestPackage read_back;
  WireReader reader;
  ASSERT_EQ(reader.SetBuffer(encoded->data(), encoded->size()), kWireOk);
  ASSERT_EQ(read_back.Read(reader), kWireOk) << reader.error_text();
  EXPECT_EQ(read_back.app_key.view(), kAppKey);
  EXPECT_EQ(read_back.platform.view(), "win");
  ASSERT_EQ(read_back.events.count(), 1u);
  EventRecord event;
  WireReader event_reader;
  const std::string_view element = read_back.events.Element(0);
  ASSERT_EQ(event_reader.SetBuffer(element.data(), element.size()), kWireOk);
  ASSERT_EQ(event_reader.ReadRecord(event), kWireOk) << event_reader.error_text();
  EXPECT_EQ(event.event_code.view(), "launch");
  EXPECT_EQ(event.event_time, 1700000000000);
  EXPECT_EQ(event.flag8, 1);
  ASSERT_EQ(event.params.count(), 2u);
  EXPECT_EQ(StringAt(event.params.Value(1), 1), "v%3D1");
}

TEST_F(UploadPacketTest, EmptyParametersGiveAnEmptyMapAndTheTimeOfTheCall) {
  const int64_t before = NowMs();
  const auto package = BuildEventRecord("e", {});
  ASSERT_TRUE(package);
  const std::string_view element = package->events.Element(0);
  EXPECT_NE(element.find(Hex("58 0C")), std::string_view::npos);
  EventRecord event;
  WireReader reader;
  ASSERT_EQ(reader.SetBuffer(element.data(), element.size()), kWireOk);
  ASSERT_EQ(reader.ReadRecord(event), kWireOk);
  EXPECT_GE(event.event_time, before);
  EXPECT_LE(event.event_time, NowMs());
}

TEST(EventTime, ReadsLeadingDigitsOrTakesTheCurrentTime) {
  const struct {
    const char* value;                // null: no "event_time"
    std::optional<int64_t> expected;  // none: the current time
  } cases[] = {
      {nullptr, std::nullopt},
      {"1700000000000", 1700000000000},
      {"1700000000000abc", 1700000000000},
      {"  -25", -25},
      {"+7", 7},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    ParamMap params = {{"other", "1"}};
    if (c.value) params["event_time"] = c.value;
    const char* name = c.value ? c.value : "(absent)";
    const int64_t before = NowMs();
    const int64_t time = GetEventTime(params);
    if (c.expected) {
      EXPECT_EQ(time, *c.expected) << name;
    } else {
      EXPECT_GE(time, before) << name;
      EXPECT_LE(time, NowMs()) << name;
    }
  }
}

TEST(EscapeParamValue, EscapesTheSeparatorsAndBlanksLineBreaks) {
  const struct {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"a&b=c|d+e", "a%26b%3Dc%7Cd%2Be"},
      {"line\r\nbreak", "line  break"},
      {"100%", "100%"},
      {"&&", "%26%26"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    const int length = EscapeParamValue(c.value.data(), static_cast<int>(c.value.size()), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), c.escaped) << c.value;
    EXPECT_EQ(buffer[length], '\0');
  }
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(EscapeParamValue(nullptr, 3, buffer, sizeof buffer), 0);
  EXPECT_EQ(EscapeParamValue("abc", 0, buffer, sizeof buffer), 0);
  // A destination too small is filled as far as it goes, still terminated.
  EXPECT_EQ(EscapeParamValue("a&b", 3, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "a");
}

TEST_F(UploadPacketTest, KeysAreSentAsTheyAreAndValuesEscaped) {
  const auto package = BuildEventRecord("e", {{"a=b", "x|y"}});
  ASSERT_TRUE(package);
  EventRecord event;
  WireReader reader;
  const std::string_view element = package->events.Element(0);
  ASSERT_EQ(reader.SetBuffer(element.data(), element.size()), kWireOk);
  ASSERT_EQ(reader.ReadRecord(event), kWireOk);
  EXPECT_EQ(StringAt(event.params.Key(0), 0), "a=b");
  EXPECT_EQ(StringAt(event.params.Value(0), 1), "x%7Cy");
}

// The header map's entries in order, decoded.
std::vector<std::pair<std::string, std::string>> HeaderOf(const SocketRequestPackage& package) {
  std::vector<std::pair<std::string, std::string>> header;
  for (uint32_t i = 0; i < package.header.count(); ++i) {
    header.emplace_back(StringAt(package.header.Key(i), 0), StringAt(package.header.Value(i), 1));
  }
  return header;
}

TEST_F(UploadPacketTest, FrameHoldsTheSocketRequestWithItsSevenHeaderEntries) {
  std::string frame;
  ASSERT_TRUE(BuildUploadPacket("launch", {{"k", "v"}}, frame));
  ASSERT_GT(frame.size(), 4u);
  EXPECT_EQ((static_cast<uint8_t>(frame[0]) << 8) | static_cast<uint8_t>(frame[1]), static_cast<int>(frame.size()));
  EXPECT_EQ(frame.substr(frame.size() - 2), "\r\n");

  SocketRequestPackage package;
  WireReader reader;
  ASSERT_EQ(reader.SetBuffer(frame.data() + 2, frame.size() - 4), kWireOk);
  ASSERT_EQ(package.Read(reader), kWireOk) << reader.error_text();
  EXPECT_EQ(reader.position(), reader.size());
  const std::string wrapped(GetSessionKey().wrapped_key);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"sdk_platform", "2"}, {"encr_type", "rsapost"}, {"version", "v2"},          {"cmd", "request_v2"},
      {"tro_key", wrapped},  {"wire_version", "3.0"},  {"TYPE_COMPRESS", "2"},
  };
  EXPECT_EQ(HeaderOf(package), expected);
  EXPECT_EQ(wrapped.size(), kWrappedKeyLength);
  EXPECT_EQ(package.body.size() % 16, 0u);
  EXPECT_GT(package.body.size(), 0u);
}

TEST_F(UploadPacketTest, EmptyEventCodeIsNotPacked) {
  std::string frame = "untouched";
  EXPECT_FALSE(BuildUploadPacket("", {{"k", "v"}}, frame));
  EXPECT_EQ(frame, "untouched");
}

// The socket request of a body of `body_length` bytes encodes to this many
// bytes: the seven header entries, then the byte list's head and length.
size_t EncodedSocketRequestLength(size_t body_length) {
  WireBytes body;
  body.Resize(body_length);
  const auto built = BuildSocketRequestPackage(body);
  WireWriter writer;
  EXPECT_EQ(built->Write(writer), kWireOk);
  return writer.bytes().size();
}

TEST_F(UploadPacketTest, FramesLargerThanSixteenBitsAreRefused) {
  // Find the body length whose frame is exactly 65535 bytes.
  const size_t overhead = EncodedSocketRequestLength(40000) - 40000;
  const size_t largest_body = kMaxFrameLength - 4 - overhead;
  for (const auto& [body_length, fits] : {std::pair{largest_body, true}, std::pair{largest_body + 1, false}}) {
    WireBytes body;
    ASSERT_TRUE(body.Resize(body_length));
    const auto package = BuildSocketRequestPackage(body);
    ASSERT_TRUE(package);
    const auto frame = FrameSocketRequest(*package);
    EXPECT_EQ(frame.has_value(), fits) << body_length;
    if (frame) {
      EXPECT_EQ(frame->size(), kMaxFrameLength);
      EXPECT_EQ(ToHex(frame->view().substr(0, 2)), "FF FF");
    }
  }

  // An event whose parameters do not compress into one frame is not packed.
  std::string noise;
  uint32_t state = 12345;
  for (int i = 0; i < 90000; ++i) {
    state = state * 1103515245 + 12345;
    noise += static_cast<char>('!' + (state >> 16) % 90);
  }
  std::string frame = "untouched";
  EXPECT_FALSE(BuildUploadPacket("big", {{"noise", noise}}, frame));
  EXPECT_EQ(frame, "untouched");
  EXPECT_TRUE(BuildUploadPacket("big", {{"noise", noise.substr(0, 20000)}}, frame));
}

}  // namespace
}  // namespace Trovel
