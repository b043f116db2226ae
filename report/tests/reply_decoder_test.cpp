// Taking a reply apart: frames too short to hold a package, envelopes
// without the verdict, verdicts in every integer form, and hostile bodies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "report/cipher/upload_cipher.h"
#include "report/tests/wire_test_bytes.h"
#include "report/wire/reply_decoder.h"
#include "report/wire/wire_types.h"
#include "report/wire/wire_writer.h"

namespace Trovel {
namespace {

using testing::Hex;

WireBytes BytesOf(std::string_view text) {
  WireBytes bytes;
  EXPECT_TRUE(bytes.Assign(text.data(), text.size()));
  return bytes;
}

// The data map of an envelope: string keys at tag 0, byte lists at tag 1.
std::string DataMap(const std::vector<std::pair<std::string, std::string>>& entries) {
  WireWriter writer;
  writer.WriteHead(kWireMap, 0);
  writer.WriteInt32(static_cast<int32_t>(entries.size()), 0);
  for (const auto& [key, value] : entries) {
    writer.WriteString(key, 0);
    writer.WriteByteList(value.data(), value.size(), 1);
  }
  return std::string(writer.bytes().view());
}

std::string Detail(int32_t result) {
  ResponsePackage response;
  response.result = result;
  EXPECT_TRUE(response.message.Assign("ok", 2));
  WireWriter writer;
  EXPECT_EQ(writer.WriteRecord(response), kWireOk);
  return std::string(writer.bytes().view());
}

// The envelope with its leading length, compressed and encrypted.
WireBytes Body(const std::string& data_map) {
  ReplyEnvelope envelope;
  EXPECT_TRUE(envelope.data.Assign(data_map.data(), data_map.size()));
  WireWriter writer;
  EXPECT_EQ(envelope.Write(writer), kWireOk);
  const std::string plain = Hex("00 00 00 00") + std::string(writer.bytes().view());
  auto body = CompressAndEncrypt(BytesOf(plain));
  EXPECT_TRUE(body);
  return body ? std::move(*body) : WireBytes();
}

std::string Frame(const WireBytes& body) {
  SocketResponsePackage package;
  EXPECT_TRUE(package.body.Assign(body.data(), body.size()));
  WireWriter writer;
  EXPECT_EQ(package.Write(writer), kWireOk);
  const size_t length = writer.bytes().size() + 4;
  return std::string{static_cast<char>(length >> 8), static_cast<char>(length)} +
         std::string(writer.bytes().view()) + "\r\n";
}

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

}  // namespace
}  // namespace Trovel
