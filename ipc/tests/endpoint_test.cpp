// The endpoint against the independent peer: what reaches a handler and what
// is dropped, handlers on threads of their own and how many run at once while
// the receiver keeps reading, and the namespace a send picks with and without
// inited markers.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "foundation/text_encoding.h"
#include "ipc/ipc_client.h"
#include "ipc/ipc_constants.h"
#include "ipc/tests/live_endpoint.h"
#include "ipc/transport/queue_layout.h"
#include "tests/support/ipc_peer.h"
#include "tests/support/test_product.h"

namespace {

using endpoint_test::OwnNamespaceIsGlobal;
using endpoint_test::PacketText;
using endpoint_test::Received;
using endpoint_test::SendToEndpoint;
using ipc::ClientType;
using nlohmann::json;
using test_support::IpcPeer;

json PeerPacket(std::int32_t msg_id, const json& data, const json& extra = json::object()) {
  json packet = {{"from", 10001}, {"to", static_cast<int>(endpoint_test::kOwnType)}, {"msg_id", msg_id},
                 {"data", data}};
  packet.update(extra);
  return packet;
}

std::shared_ptr<ipc::IpcPacket> OwnPacket(ClientType to, std::int32_t msg_id, const json& data, bool self) {
  return std::make_shared<ipc::IpcPacket>(endpoint_test::kOwnType, to, msg_id, data, self);
}

std::set<std::string> DataTexts(const std::vector<ipc::IpcPacket>& packets) {
  std::set<std::string> texts;
  for (const auto& packet : packets) texts.insert(packet.data.get<std::string>());
  return texts;
}

TEST(Endpoint, HandlesOnlyPacketsMeantForThisProcess) {
  Received received;
  ASSERT_TRUE(ipc::IpcClient::Instance().handlers()->Register({61001, received.Handler()}));
  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  const std::uint64_t pid = GetCurrentProcessId();
  const std::string sent[] = {
      PacketText(PeerPacket(61001, "other type", {{"to", 10001}})),
      PacketText(PeerPacket(61001, "other process", {{"to_process_id", pid + 4}})),
      PacketText(PeerPacket(61001, "this process", {{"to_process_id", pid}})),
      PacketText(PeerPacket(61001, "any process")),
      PacketText(PeerPacket(61001, "posing as this process", {{"from_process_id", pid}})),
      PacketText(PeerPacket(61001, "own, asked to handle", {{"from_process_id", pid}, {"handle_self_ipc", true}})),
      PacketText(PeerPacket(61001, "null uac", {{"uac", nullptr}})),
      R"({"data":"no msg_id","from":10001,"to":60001})",
      "not json",
  };
  for (const std::string& text : sent) ASSERT_TRUE(peer.Run(SendToEndpoint(text))) << text;
  std::string with_tail = PacketText(PeerPacket(61001, "bytes after the NUL"));
  with_tail += std::string("\0}{garbage", 11);
  ASSERT_TRUE(peer.Run(std::string("send ") + endpoint_test::kOwnChannel + " " +
                       test_support::PeerNamespace(OwnNamespaceIsGlobal()) + " " + HexEncode(with_tail)));

  // This process's own sends come back on its channel.
  EXPECT_TRUE(ipc::Send(OwnPacket(endpoint_test::kOwnType, 61001, "own send", false)));
  EXPECT_TRUE(ipc::Send(OwnPacket(endpoint_test::kOwnType, 61001, "own send, asked to handle", true)));
  ASSERT_TRUE(peer.Run(SendToEndpoint(PacketText(PeerPacket(61001, "last")))));

  const std::set<std::string> expected = {"this process", "any process", "own, asked to handle",
                                          "bytes after the NUL", "own send, asked to handle", "last"};
  ASSERT_TRUE(received.WaitFor([&](const auto& packets) { return packets.size() >= expected.size(); }));
  EXPECT_EQ(DataTexts(received.packets()), expected);
  for (const auto& packet : received.packets()) {
    if (packet.data != "any process") continue;
    EXPECT_EQ(packet.uac, true) << "no uac reads as elevated";
    EXPECT_EQ(packet.to_process_id, 0u);
  }
}

TEST(Endpoint, FirstHandlerKeepsItsIdAndASlowOneHoldsUpNothing) {
  Received first;
  std::atomic<bool> second_ran = false;
  auto& handlers = *ipc::IpcClient::Instance().handlers();
  ASSERT_TRUE(handlers.Register({61002, first.Handler()}));
  EXPECT_FALSE(handlers.Register({61002, [&](std::shared_ptr<ipc::IpcPacket>) { return second_ran = true; }}));

  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  Received slow_started;
  ASSERT_TRUE(handlers.Register({61003, [&](std::shared_ptr<ipc::IpcPacket> packet) {
    slow_started.Handler()(packet);
    std::unique_lock lock(mutex);
    released.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
    return true;
  }}));

  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  ASSERT_TRUE(peer.Run(SendToEndpoint(PacketText(PeerPacket(61003, "slow")))));
  ASSERT_TRUE(slow_started.WaitForData("slow"));
  ASSERT_TRUE(peer.Run(SendToEndpoint(PacketText(PeerPacket(61002, "while the slow one runs")))));
  EXPECT_TRUE(first.WaitForData("while the slow one runs"));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  EXPECT_FALSE(second_ran);
}

// A body nested 300,000 levels deep is 600 KB, under the send cap, and
// deep enough to overflow the receive task's stack when the packet is copied.
// It is dropped with a log line, and so is a query whose request is that deep;
// the endpoint goes on receiving.
TEST(Endpoint, PacketsNestedTooDeepAreDroppedWithALogLine) {
  test_support::LogCapture log;
  Received received;
  ASSERT_TRUE(ipc::IpcClient::Instance().handlers()->Register({61008, received.Handler()}));
  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  const std::string deep = std::string(300000, '[') + std::string(300000, ']');
  const std::string own_type = std::to_string(static_cast<int>(endpoint_test::kOwnType));
  ASSERT_TRUE(peer.Run(SendToEndpoint(R"({"data":)" + deep + R"(,"from":10001,"msg_id":61008,"to":)" + own_type + "}")));
  ASSERT_TRUE(peer.Run(SendToEndpoint(R"({"data":{"data":)" + deep +
                                      R"(,"query_id":61008},"from":10001,"msg_id":9999,"response_channel":"r","to":)" +
                                      own_type + "}")));
  ASSERT_TRUE(peer.Run(SendToEndpoint(PacketText(PeerPacket(61008, "after")))));

  ASSERT_TRUE(received.WaitForData("after"));
  EXPECT_EQ(received.packets().size(), 1u);
  const std::string lines = log.StopAndRead();
  std::size_t dropped = 0;
  for (std::size_t at = lines.find("nested deeper than 128 levels"); at != std::string::npos;
       at = lines.find("nested deeper than 128 levels", at + 1)) {
    ++dropped;
  }
  EXPECT_EQ(dropped, 2u) << lines;
}

// "kAiDocSeeker" is tested by its marker; "VbrSdk" counts as ready unseen.
TEST(Send, NamespaceFollowsTheMarkersOfMarkerTestedTypes) {
  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  for (const char* listen : {"listen kAiDocSeeker global", "listen kAiDocSeeker local", "listen VbrSdk local"}) {
    ASSERT_TRUE(peer.Run(listen));
  }
  int sequence = 0;
  // Sends a numbered packet; when it should arrive, checks that it is the
  // next message in the namespace it should arrive in.
  auto send = [&](ClientType to, std::optional<bool> global, std::optional<bool> arrives_in) {
    const int number = ++sequence;
    const bool sent = ipc::Send(OwnPacket(to, 61005, number, false), global);
    EXPECT_EQ(sent, arrives_in.has_value()) << "send " << number;
    if (!sent || !arrives_in) return;
    const auto message = peer.WaitMessage(ipc::GetClientTypeName(to), *arrives_in);
    ASSERT_TRUE(message) << "send " << number;
    const auto packet = ipc::ReadPacket(message->data(), message->size());
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->data, number) << "an earlier send arrived instead";
  };

  send(ClientType::kAiDocSeeker, std::nullopt, std::nullopt);
  send(ClientType::kAiDocSeeker, true, std::nullopt);
  send(ClientType::kAiDocSeeker, false, std::nullopt);
  ASSERT_TRUE(peer.Run("hold-inited 10018 local"));
  send(ClientType::kAiDocSeeker, std::nullopt, false);
  send(ClientType::kAiDocSeeker, true, std::nullopt);
  ASSERT_TRUE(peer.Run("hold-inited 10018 global"));
  send(ClientType::kAiDocSeeker, std::nullopt, true);
  send(ClientType::kAiDocSeeker, false, false);
  ASSERT_TRUE(peer.Run("release-inited 10018 local"));
  send(ClientType::kAiDocSeeker, false, std::nullopt);
  send(ClientType::kAiDocSeeker, std::nullopt, true);

  send(ClientType::kVbrSdk, std::nullopt, std::nullopt);  // global, where nobody listens
  send(ClientType::kVbrSdk, false, false);
  send(ClientType::kUnknown, false, std::nullopt);
  send(ClientType::kUnnamed, false, std::nullopt);
  EXPECT_FALSE(ipc::Send(OwnPacket(ClientType::kVbrSdk, 61005, std::string("\xC3\x28"), false), false))
      << "a body that is not UTF-8 is refused, not thrown";
  send(ClientType::kVbrSdk, false, false);
  EXPECT_FALSE(ipc::Send(nullptr));
}

// With every handler thread busy the endpoint goes on reading: further
// messages wait for a thread in its queue, so a peer that sends more than its
// channel holds unread forces nothing off the channel, and every message is
// handled once the handlers end.
TEST(Endpoint, HandlerThreadsAreCappedAndTheReceiverKeepsReadingWhileTheyAreBusy) {
  // Shared with the handlers, which outlive the test when it fails early.
  struct Blocking {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::size_t running = 0, most_running = 0, handled = 0;
  };
  const auto blocked = std::make_shared<Blocking>();
  ASSERT_TRUE(ipc::IpcClient::Instance().handlers()->Register({61006, [blocked](std::shared_ptr<ipc::IpcPacket>) {
    std::unique_lock lock(blocked->mutex);
    blocked->most_running = std::max(blocked->most_running, ++blocked->running);
    blocked->changed.notify_all();
    blocked->changed.wait(lock, [&] { return blocked->release; });
    --blocked->running;
    ++blocked->handled;
    blocked->changed.notify_all();
    return true;
  }}));
  auto release = [blocked] {
    {
      std::lock_guard lock(blocked->mutex);
      blocked->release = true;
    }
    blocked->changed.notify_all();
  };
  // However the test ends, the handlers are let go.
  const std::shared_ptr<void> release_at_end(nullptr, [release](void*) { release(); });
  Received later;
  ASSERT_TRUE(ipc::IpcClient::Instance().handlers()->Register({61007, later.Handler()}));

  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  const std::size_t blocking = ipc::kMaxHandlerThreads + 1;
  for (std::size_t i = 0; i < blocking; ++i) {
    ASSERT_TRUE(peer.Run(SendToEndpoint(PacketText(PeerPacket(61006, static_cast<int>(i))))));
  }
  {
    std::unique_lock lock(blocked->mutex);
    ASSERT_TRUE(blocked->changed.wait_for(lock, std::chrono::seconds(15),
                                          [&] { return blocked->running == ipc::kMaxHandlerThreads; }));
  }
  const int queued = static_cast<int>(ipc::kQueueSlotCount) + 64;
  static_assert(ipc::kQueueSlotCount + 64 + ipc::kMaxHandlerThreads < ipc::kMaxQueuedMessages);
  for (int i = 0; i < queued; ++i) {
    ASSERT_TRUE(peer.Run(SendToEndpoint(PacketText(PeerPacket(61007, i))))) << "send " << i << " found no receiver";
  }
  EXPECT_FALSE(peer.WaitLine("note force_push", 0)) << "the endpoint was forced off its channel";
  {
    std::lock_guard lock(blocked->mutex);
    EXPECT_EQ(blocked->most_running, ipc::kMaxHandlerThreads);
  }
  release();
  {
    std::unique_lock lock(blocked->mutex);
    EXPECT_TRUE(blocked->changed.wait_for(lock, std::chrono::seconds(15), [&] { return blocked->handled == blocking; }));
  }
  EXPECT_TRUE(later.WaitFor([&](const auto& packets) { return packets.size() == static_cast<std::size_t>(queued); }))
      << "messages were lost";
  std::set<int> numbers;
  for (const auto& packet : later.packets()) numbers.insert(packet.data.get<int>());
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(queued));
}

}  // namespace
