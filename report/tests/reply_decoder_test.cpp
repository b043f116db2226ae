// Taking a reply apart: frames too short to hold a package, envelopes
// without the verdict, verdicts in every integer form, and hostile bodies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "report/cipher/upload_cipher.h"
#include "report/tests/reply_test_bytes.h"
#include "report/tests/wire_test_bytes.h"
#include "report/wire/reply_decoder.h"
#include "report/wire/wire_types.h"
#include "report/wire/wire_writer.h"

namespace Trovel {
namespace {

using testing::Body;
using testing::BytesOf;
using testing::DataMap;
using testing::Detail;
using testing::Frame;
using testing::Hex;

TEST(ReplyDecoder, ResultOfAWholeReplyIsRead) {
  for (int32_t result : {0, -1, 1, 70000}) {
    const std::string reply = Frame(Body(DataMap({{"other", "x"}, {"detail", Detail(result)}})));
    const auto socket_response = DecodeSocketResponse(reply.data(), reply.size());
    ASSERT_TRUE(socket_response);
    const auto response = DecodeResponsePackage(socket_response->body);
    ASSERT_TRUE(response) << result;
    EXPECT_EQ(response->result, result);
    EXPECT_EQ(response->message.view(), "ok");
  }
}

TEST(ReplyDecoder, EightBitMinusOneIsARejection) {
  // 0A, result -1 as 00 FF, message "", tag 2 zero, tag 3 "", 0B.
  const std::string detail = Hex("0A 00 FF 16 00 2C 36 00 0B");
  const std::string reply = Frame(Body(DataMap({{"detail", detail}})));
  const auto socket_response = DecodeSocketResponse(reply.data(), reply.size());
  const auto response = DecodeResponsePackage(socket_response->body);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->result, ResponsePackage::kRejected);
}

TEST(ReplyDecoder, ShortRepliesGiveAnEmptyBodyAndNoVerdict) {
  for (const std::string& reply : {std::string(), std::string("\x00\x05\r", 3), std::string("\x00\x04\r\n", 4)}) {
    const auto socket_response = DecodeSocketResponse(reply.data(), reply.size());
    ASSERT_TRUE(socket_response) << reply.size();
    EXPECT_TRUE(socket_response->body.empty());
    EXPECT_FALSE(DecodeResponsePackage(socket_response->body));
  }
}

TEST(ReplyDecoder, RepliesWithoutAReadableVerdictGiveNothing) {
  const struct {
    const char* name;
    WireBytes body;
  } cases[] = {
      {"no detail key", Body(DataMap({{"details", Detail(0)}}))},
      {"empty data", Body("")},
      {"detail not a record", Body(DataMap({{"detail", Hex("06 00")}}))},
      {"detail cut short", Body(DataMap({{"detail", Hex("0A 00 FF 16")}}))},
      {"not encrypted", BytesOf(std::string(48, 'g'))},
  };
  for (const auto& c : cases) EXPECT_FALSE(DecodeResponsePackage(c.body)) << c.name;
}

TEST(ReplyDecoder, EnvelopeNeedsItsLengthAndRequiredFields) {
  ReplyEnvelope envelope;
  EXPECT_EQ(DecodeReplyEnvelope("\x00\x00\x00", 3, envelope), kWireMalformed);
  // Tag 1 present, tag 4 missing.
  const std::string missing = Hex("00 00 00 00 10 02 56 00 66 00");
  EXPECT_EQ(DecodeReplyEnvelope(missing.data(), missing.size(), envelope), kWireMalformed);
}

TEST(ReplyDecoder, HostileEnvelopesEndWithoutAVerdict) {
  // An optional map in the envelope nested a hundred thousand levels deep.
  std::string nested = Hex("10 02 4C 56 00 66 00 7D 00 0C 98 00 01");
  for (int i = 0; i < 100000; ++i) nested += Hex("09 00 01");
  const auto deep = CompressAndEncrypt(BytesOf(Hex("00 00 00 00") + nested));
  ASSERT_TRUE(deep);
  EXPECT_FALSE(DecodeResponsePackage(*deep));

  // A data map that claims two billion entries.
  const std::string data = Hex("08 02 7F FF FF FF 06 01 61 1D 00 0C");
  EXPECT_FALSE(DecodeResponsePackage(Body(data)));
}

TEST(ReplyDecoder, RepliesWithAHundredThousandEntriesAreReadWhole) {
  // The frame's header map, which travels unencrypted, and the data map
  // before the verdict, each of 100,000 entries; the verdict is still found.
  constexpr int kEntries = 100000;
  std::vector<std::pair<std::string, std::string>> data_entries;
  data_entries.reserve(kEntries + 1);
  for (int i = 0; i < kEntries; ++i) data_entries.emplace_back("d" + std::to_string(i), "v");
  data_entries.emplace_back("detail", Detail(-1));

  SocketResponsePackage package;
  for (int i = 0; i < kEntries; ++i) {
    WireWriter key;
    WireWriter value;
    ASSERT_EQ(key.WriteString("h" + std::to_string(i), 0), kWireOk);
    ASSERT_EQ(value.WriteInt32(i, 1), kWireOk);
    ASSERT_EQ(package.header.Add(key.bytes().view(), value.bytes().view()), kWireOk);
  }
  const WireBytes body = Body(DataMap(data_entries));
  ASSERT_TRUE(package.body.Assign(body.data(), body.size()));
  WireWriter writer;
  ASSERT_EQ(package.Write(writer), kWireOk);
  // The frame's leading length is not read.
  const std::string reply = std::string(2, '\0') + std::string(writer.bytes().view()) + "\r\n";

  const auto socket_response = DecodeSocketResponse(reply.data(), reply.size());
  ASSERT_TRUE(socket_response);
  ASSERT_EQ(socket_response->header.count(), static_cast<uint32_t>(kEntries));
  EXPECT_EQ(socket_response->header.Key(0), Hex("06 02") + "h0");
  EXPECT_EQ(socket_response->header.Key(kEntries - 1), Hex("06 06") + "h99999");
  EXPECT_EQ(socket_response->header.Value(kEntries - 1), Hex("12 00 01 86 9F"));
  const auto response = DecodeResponsePackage(socket_response->body);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->result, ResponsePackage::kRejected);

  WireReader reader;
  const std::string data = DataMap(data_entries);
  ASSERT_EQ(reader.SetBuffer(data.data(), static_cast<int64_t>(data.size())), kWireOk);
  WireMap read("bytes");
  ASSERT_EQ(ReadReplyData(reader, read), kWireOk);
  ASSERT_EQ(read.count(), static_cast<uint32_t>(kEntries + 1));
  EXPECT_EQ(read.Key(kEntries - 1), "d99999");
  EXPECT_EQ(read.Value(kEntries - 1), "v");
  EXPECT_EQ(read.Key(kEntries), "detail");
}

}  // namespace
}  // namespace Trovel
