// Queries against the independent peer, in both roles: this process asks
// (a reply, a null reply, no receiver, a silent target) and answers (on the
// reply channel and in the namespace the query names, nothing from a
// responder that fails).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "foundation/executable_path.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_client.h"
#include "ipc/ipc_querier.h"
#include "ipc/tests/live_endpoint.h"
#include "tests/support/ipc_peer.h"
#include "tests/support/test_product.h"

namespace {

using endpoint_test::OwnNamespaceIsGlobal;
using endpoint_test::SendToEndpoint;
using ipc::ClientType;
using nlohmann::json;
using test_support::IpcPeer;
using Clock = std::chrono::steady_clock;

std::int64_t MillisecondsSince(Clock::time_point start) {
  // Uses the steady clock, so changes to the wall clock cannot skew the time measured.
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}


TEST(Query, ReplyComesBackAndANullReplyIsAValue) {
  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  ASSERT_TRUE(peer.Run("listen VbrSdk global"));
  // The peer answers by query_id: 50001 gets a null reply, 1 gets an object.
  ASSERT_TRUE(peer.Run("reply-to-queries VbrSdk global 50001 null"));
  ASSERT_TRUE(peer.Run(R"(reply-to-queries VbrSdk global 1 {"state":3})"));

  // Query returns a future of an optional; get() blocks until the reply, the time-out or a
  // failure.
  const std::optional<json> stop =
      ipc::IpcQuerier::Query(ClientType::kVbrSdk, ipc::kQueryStopDownload, QueryStopDownload{7}, 5000, true).get();
  ASSERT_TRUE(stop) << "a null reply is a reply";
  EXPECT_TRUE(stop->is_null());

  const auto message = peer.WaitMessage("VbrSdk", true);
  ASSERT_TRUE(message);
  const auto query = ipc::ReadPacket(message->data(), message->size());
  ASSERT_TRUE(query);
  EXPECT_EQ(query->msg_id, 9999);
  EXPECT_EQ(query->from, endpoint_test::kOwnType);
  EXPECT_EQ(query->to, ClientType::kVbrSdk);
  // The request goes out wrapped as {"query_id", "data"}, where QueryStopDownload{7} is written as
  // {"channel_id":7}.
  EXPECT_EQ(query->data, json::parse(R"({"data":{"channel_id":7},"query_id":50001})"));
  EXPECT_EQ(query->handle_self_ipc, false) << "a process never answers its own query";
  EXPECT_EQ(query->uac, OwnNamespaceIsGlobal());
  const std::string exe = WideToUtf8(GetExeFileName());
  ASSERT_TRUE(query->response_channel);
  // The reply channel is named from this executable's file name followed by a hyphen.
  EXPECT_EQ(query->response_channel->substr(0, exe.size() + 1), exe + "-");
  // The peer reports that it answered on exactly that channel, in this process's namespace.
  EXPECT_EQ(peer.WaitLine("replied "), "replied 50001 " + std::string(test_support::PeerNamespace(OwnNamespaceIsGlobal())) +
                                           " " + *query->response_channel);

  const auto state = ipc::IpcQuerier::Query(ClientType::kVbrSdk, ipc::kQueryStoreState, nullptr, 5000, true).get();
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, json::parse(R"({"state":3})"));
}

TEST(Query, NoReceiverFailsAtOnceAndASilentTargetTimesOut) {
  Clock::time_point start = Clock::now();
  ipc::QueryResult result = ipc::IpcQuerier::SyncQuery(ClientType::kVbrSdk, ipc::kQueryStoreState, nullptr, 5000, true);
  // With no listener the send fails and the call returns within a second rather than waiting out
  // 5000 ms.
  EXPECT_EQ(result.code, ipc::kQuerySendFailed);
  EXPECT_LT(MillisecondsSince(start), 1000) << "no wait without a receiver";
  result = ipc::IpcQuerier::SyncQuery(ClientType::kAiDocSeeker, ipc::kQueryStoreState, nullptr, 5000);
  EXPECT_EQ(result.code, ipc::kQuerySendFailed) << "a marker-tested type without its marker";

  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  ASSERT_TRUE(peer.Run("listen VbrSdk global"));
  start = Clock::now();
  // The peer listens but never replies, so the query runs until its 2000 ms time-out and returns a
  // null reply.
  result = ipc::IpcQuerier::SyncQuery(ClientType::kVbrSdk, ipc::kQueryStoreState, nullptr, 2000, true);
  const std::int64_t waited = MillisecondsSince(start);
  EXPECT_EQ(result.code, ipc::kQueryTimedOut);
  EXPECT_TRUE(result.reply.is_null());
  EXPECT_GE(waited, 2000);
  EXPECT_LT(waited, 5000) << "gives up at the first slice that ends after the time-out";
  EXPECT_TRUE(peer.WaitMessage("VbrSdk", true)) << "the query did go out";

  // The zero time-out still sends the query, and it ends as a time-out; Query turns that into an
  // empty optional.
  EXPECT_FALSE(ipc::IpcQuerier::Query(ClientType::kVbrSdk, ipc::kQueryStoreState, nullptr, 0, true).get())
      << "a time-out folds into no value";
}

// A reply nested too deep to copy safely is no answer: it is logged and
// dropped, and the asker runs into its time-out.
TEST(Query, ReplyNestedTooDeepIsDroppedWithALogLine) {
  test_support::LogCapture log;
  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  ASSERT_TRUE(peer.Run("listen VbrSdk global"));
  // The reply to query id 1 is 300000 nested arrays.
  ASSERT_TRUE(peer.Run("reply-to-queries VbrSdk global 1 " + std::string(300000, '[') + std::string(300000, ']')));
  // With a zero time-out the query ends as timed out, and the peer still reports that it replied.
  const ipc::QueryResult result =
      ipc::IpcQuerier::SyncQuery(ClientType::kVbrSdk, ipc::kQueryStoreState, nullptr, 0, true);
  EXPECT_EQ(result.code, ipc::kQueryTimedOut);
  EXPECT_TRUE(peer.WaitLine("replied 1 "));
  // The dropped reply is logged with the depth limit it broke.
  EXPECT_NE(log.StopAndRead().find("reply nested deeper than 128 levels"), std::string::npos);
}

TEST(Responder, AnswersInTheQuerysNamespaceAndSurvivesFailingResponders) {
  auto& responders = *ipc::IpcClient::Instance().responders();
  // Responders are registered by query id; a second registration for 61010 is refused and the
  // first stays in place.
  ASSERT_TRUE(responders.Register({61010, [](const json& request) { return json{{"echo", request}}; }}));
  ASSERT_TRUE(responders.Register({61011, [](const json&) -> json { throw std::runtime_error("responder failed"); }}));
  ASSERT_TRUE(responders.Register({61012, [](const json&) -> json { throw 61012; }}));
  ASSERT_TRUE(responders.Register({61013, [](const json&) { return json(std::string("\xC3\x28")); }}));
  EXPECT_FALSE(responders.Register({61010, [](const json&) { return json("second"); }}));

  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  ASSERT_TRUE(peer.Run("listen ipc-test-replies-global global"));
  ASSERT_TRUE(peer.Run("listen ipc-test-replies-local local"));
  // Builds a raw query packet addressed to this endpoint; "uac" is added only when it is not null,
  // so the key can be left out.
  auto query = [](const json& body, const char* channel, const json& uac) {
    json packet = {{"from", 10001},
                   {"to", static_cast<int>(endpoint_test::kOwnType)},
                   {"msg_id", 9999},
                   {"data", body},
                   {"response_channel", channel}};
    if (!uac.is_null()) packet["uac"] = uac;
    return SendToEndpoint(packet.dump());
  };
  auto request = [](int id, const json& data) { return json{{"query_id", id}, {"data", data}}; };

  // None of these gets an answer: a responder that throws a std exception, one that throws an int,
  // one that returns invalid UTF-8, an unregistered id, a body without query_id, a query_id given
  // as text, and a body that is not an object.
  for (const json& body : {request(61011, 1), request(61012, 2), request(61013, 3), request(61099, 4),
                           json{{"data", 5}}, json{{"query_id", "61010"}, {"data", 6}}, json("61010")}) {
    ASSERT_TRUE(peer.Run(query(body, "ipc-test-replies-global", true))) << body;
  }
  // With no "uac" key the sender counts as elevated, so the reply goes to the global namespace;
  // since the bodies above got no reply, the first message on the channel must be this echo.
  ASSERT_TRUE(peer.Run(query(request(61010, {{"x", 1}}), "ipc-test-replies-global", nullptr)));
  EXPECT_EQ(peer.WaitMessage("ipc-test-replies-global", true), json::parse(R"({"echo":{"x":1}})").dump() + '\0')
      << "the first reply on the channel is the only one due, in the namespace of a sender without uac";
  // With uac false the reply goes to the local namespace.
  ASSERT_TRUE(peer.Run(query(request(61010, "local"), "ipc-test-replies-local", false)));
  EXPECT_EQ(peer.WaitMessage("ipc-test-replies-local", false), std::string(R"({"echo":"local"})") + '\0');

  // Still alive and answering.
  ASSERT_TRUE(peer.Run(query(request(61010, "again"), "ipc-test-replies-global", true)));
  EXPECT_EQ(peer.WaitMessage("ipc-test-replies-global", true), std::string(R"({"echo":"again"})") + '\0');
}

}  // namespace
