// Uploads to the tests' collection service (tests/services/
// collection_service.py), which decodes each package with its own reading
// of the encoding, unwraps the session key with the test private key and
// answers as the event's "collection_reply" parameter asks.
#include <winsock2.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "report/cipher/session_key.h"
#include "report/transport_mgr.h"
#include "report/trovel_config.h"
#include "report/upload/collection_endpoint.h"
#include "report/upload/tcp_uploader.h"
#include "report/wire/reply_decoder.h"
#include "report/wire/upload_packet.h"
#include "tests/services/test_services.h"

namespace Trovel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kAppKey[] = "TESTAPPKEY000001";

// Converts the steady-clock gap to fractional seconds, so 1250 ms gives 1.25; the tests use it to
// bound how long an upload took.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class TcpUploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA wsa;
    // Winsock must be started before any socket is made; it is paired with WSACleanup in TearDown.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 1), &wsa), 0);
    // LibraryConfig() is shared by every test, so the key is saved here and restored in TearDown.
    saved_key_ = LibraryConfig().app_key;
    LibraryConfig().app_key = kAppKey;
    port_ = test_services::Port("collection_tcp", test_services::Services::kCollection);
    // The transport never started here: uploads use the short waits.
    ASSERT_FALSE(TransportMgr::Instance().running());
  }
  void TearDown() override {
    LibraryConfig().app_key = saved_key_;
    WSACleanup();
  }

  // The collection_reply parameter tells the service how to answer this packet. EXPECT is used
  // instead of ASSERT because gtest's ASSERT cannot be used in a function that returns a value, so
  // a failed build still returns the packet as it stands.
  std::string Packet(const std::string& reply_mode, ParamMap params = {}) {
    params["collection_reply"] = reply_mode;
    std::string packet;
    EXPECT_TRUE(BuildUploadPacket("launch", params, packet));
    return packet;
  }

  int port_ = 0;

 private:
  std::string saved_key_;
};

// Decoding has two stages, the socket frame and then its body. A reply that is empty or does not
// frame gives nullptr before the body is looked at.
std::unique_ptr<ResponsePackage> VerdictOf(const std::string& reply) {
  const auto socket_response = DecodeSocketResponse(reply.data(), reply.size());
  if (!socket_response) return nullptr;
  return DecodeResponsePackage(socket_response->body);
}

TEST_F(TcpUploaderTest, ServiceReadsTheWholePackageAndAccepts) {
  // The value "a&b\r\n" exercises parameter escaping; its expected encoded form is checked at the
  // end of the test.
  const std::string packet = Packet("accept", {{"event_time", "1700000000000"}, {"k", "a&b\r\n"}});
  std::string reply;
  TcpUploader uploader;
  ASSERT_TRUE(uploader.Upload(kTestCollectionHost, port_, packet, &reply));
  const auto verdict = VerdictOf(reply);
  ASSERT_TRUE(verdict) << reply.size() << " reply bytes";
  EXPECT_EQ(verdict->result, 0);

  // The service echoes what it decoded as JSON in the verdict's message, so the checks below
  // compare the service's reading with what was built.
  const auto seen = nlohmann::json::parse(verdict->message.view());
  EXPECT_TRUE(seen.at("frame_ok").get<bool>());
  // An equal length shows the service consumed exactly the packet, with no bytes left over or
  // missing.
  EXPECT_EQ(seen.at("frame_length").get<size_t>(), packet.size());
  const nlohmann::json header = nlohmann::json::array({{"sdk_platform", "2"},
                                                       {"encr_type", "rsapost"},
                                                       {"version", "v2"},
                                                       {"cmd", "request_v2"},
                                                       {"tro_key", GetSessionKey().wrapped_key},
                                                       {"wire_version", "3.0"},
                                                       {"TYPE_COMPRESS", "2"}});
  EXPECT_EQ(seen.at("header"), header);
  EXPECT_EQ(seen.at("tro_key_length").get<int>(), 172);
  EXPECT_EQ(seen.at("session_key").get<std::string>(), GetSessionKey().key_text);

  const auto& request = seen.at("request");
  EXPECT_EQ(request.at("field0").get<int>(), 2);
  EXPECT_EQ(request.at("app_key").get<std::string>(), kAppKey);
  EXPECT_EQ(request.at("sdk_version").get<std::string>(), "1.1.2.3");
  EXPECT_EQ(request.at("platform").get<std::string>(), "win");
  ASSERT_EQ(request.at("events").size(), 1u);
  const auto& event = request.at("events").at(0);
  EXPECT_EQ(event.at("event_code").get<std::string>(), "launch");
  EXPECT_EQ(event.at("event_time").get<int64_t>(), 1700000000000);
  EXPECT_EQ(event.at("flag8").get<int>(), 1);
  EXPECT_EQ(event.at("field9").get<int>(), 1);
  EXPECT_EQ(event.at("field6_length").get<int>(), 0);
  // The ampersand arrives as %26 and the CR and LF each arrive as a space, so "a&b\r\n" reads back
  // as "a%26b  ".
  const nlohmann::json params = nlohmann::json::array(
      {{"collection_reply", "accept"}, {"event_time", "1700000000000"}, {"k", "a%26b  "}});
  EXPECT_EQ(event.at("params"), params);
}

TEST_F(TcpUploaderTest, RepliesOfEveryKind) {
  enum Outcome { kResult0, kResultRejected, kEmptyReply, kUndecodable, kFailed };
  const struct {
    const char* mode;
    bool upload_result;
    Outcome outcome;
    double at_most_seconds;
  } cases[] = {
      {"accept", true, kResult0, 10},
      {"reject", true, kResultRejected, 10},
      {"close", true, kEmptyReply, 10},
      {"garbage", true, kUndecodable, 10},
      {"large", true, kResult0, 10},
      // The short waits of a stopping transport: 0.5 s per chunk, 1 s in all.
      {"hang", false, kFailed, 2.5},
      {"drip", false, kFailed, 2.5},
  };
  // A fresh uploader is made for each case, so no state is carried over from an earlier reply
  // mode.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string packet = Packet(c.mode);
    std::string reply;
    TcpUploader uploader;
    const auto start = Clock::now();
    EXPECT_EQ(uploader.Upload(kTestCollectionHost, port_, packet, &reply), c.upload_result);
    const double seconds = SecondsSince(start);
    // The time bound lets a wait that runs too long fail the case even when the result is right.
    EXPECT_LT(seconds, c.at_most_seconds);
    const auto verdict = VerdictOf(reply);
    switch (c.outcome) {
      case kResult0:
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->result, 0);
        break;
      case kResultRejected:
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->result, ResponsePackage::kRejected);
        break;
      case kEmptyReply:
        EXPECT_TRUE(reply.empty());
        break;
      case kUndecodable:
        EXPECT_FALSE(reply.empty());
        EXPECT_FALSE(verdict);
        break;
      case kFailed:
        EXPECT_FALSE(verdict);
        // A failed upload may keep a partial reply, but never more than kMaxReplyBytes.
        EXPECT_LE(reply.size(), kMaxReplyBytes);
        break;
    }
    const std::string mode = c.mode;
    if (mode == "large") {
      // The large reply has to exceed 2048 bytes (4 × 512) for this case to differ from the plain
      // accept case.
      EXPECT_GT(reply.size(), 4 * 512u);
    }
    if (mode == "hang" || mode == "drip") {
      // Taking more than 0.4 s shows the failure came from the 0.5 s wait running out, not from an
      // immediate socket error.
      EXPECT_GT(seconds, 0.4) << "given up by the waits, not by an error";
    }
  }
}

TEST_F(TcpUploaderTest, SilentServiceIsGivenUpAfterTheRunningReceiveWait) {
  std::string reply;
  TcpUploader uploader;
  const auto start = Clock::now();
  // TcpTimeoutsFor(true) gives the running waits of 3 s per receive and 6 s per reply. A service
  // that never answers is therefore dropped after about 3 s, which is why the time must fall
  // between 2.5 s and 5.5 s.
  EXPECT_FALSE(uploader.UploadWithTimeouts(kTestCollectionHost, port_, Packet("hang"), &reply, TcpTimeoutsFor(true)));
  const double seconds = SecondsSince(start);
  EXPECT_GT(seconds, 2.5);
  EXPECT_LT(seconds, 5.5);
}

TEST_F(TcpUploaderTest, OversizedReplyIsRefused) {
  // Two megabytes that arrive well within the waits and end with an orderly
  // close: only the size makes the upload fail.
  std::string reply;
  TcpUploader uploader;
  EXPECT_FALSE(uploader.UploadWithTimeouts(kTestCollectionHost, port_, Packet("flood"), &reply, TcpTimeoutsFor(true)));
  EXPECT_LE(reply.size(), kMaxReplyBytes);
  // Keeping more than half the limit shows the reply was read up to the cap before the upload was
  // refused, not cut short early.
  EXPECT_GT(reply.size(), kMaxReplyBytes / 2);
}

TEST_F(TcpUploaderTest, RefusedConnectionFailsQuickly) {
  std::string reply;
  TcpUploader uploader;
  const auto start = Clock::now();
  // A refused connect must fail before any receive wait is spent, so the call returns in under a
  // second with no reply.
  EXPECT_FALSE(uploader.Upload(kTestCollectionHost, test_services::ClosedPort(), Packet("accept"), &reply));
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_TRUE(reply.empty());
}

TEST_F(TcpUploaderTest, NothingToSendOrNoPortIsAFailure) {
  std::string reply;
  TcpUploader uploader;
  // Each of these calls has exactly one bad input: an empty packet, port 0, a port above 65535, or
  // a null reply pointer.
  EXPECT_FALSE(uploader.Upload(kTestCollectionHost, port_, "", &reply));
  EXPECT_FALSE(uploader.Upload(kTestCollectionHost, 0, Packet("accept"), &reply));
  EXPECT_FALSE(uploader.Upload(kTestCollectionHost, 70000, Packet("accept"), &reply));
  EXPECT_FALSE(uploader.Upload(kTestCollectionHost, port_, Packet("accept"), nullptr));
}

// The units follow the field names. While running: a 3 s connect in microseconds, a 3 s receive
// and a 6 s whole reply. While stopping: 0.5 s, 0.5 s and 1 s.
TEST(TcpTimeouts, ShortenOnceTheTransportStops) {
  const TcpTimeouts running = TcpTimeoutsFor(true);
  EXPECT_EQ(running.connect_wait_us, 3000000);
  EXPECT_EQ(running.receive_timeout_ms, 3000u);
  EXPECT_EQ(running.reply_limit_ms, 6000u);
  const TcpTimeouts stopping = TcpTimeoutsFor(false);
  EXPECT_EQ(stopping.connect_wait_us, 500000);
  EXPECT_EQ(stopping.receive_timeout_ms, 500u);
  EXPECT_EQ(stopping.reply_limit_ms, 1000u);
}

}  // namespace
}  // namespace Trovel
