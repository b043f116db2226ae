// Taking a reply apart: frames too short to hold a package, envelopes
// without the verdict, verdicts in every integer form, and hostile bodies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
}  // namespace Trovel
