/*
 * Gives the endpoint tests one running endpoint and the helpers to watch it. A gtest global
 * environment calls Init on the IpcClient singleton with kOwnType before the first test and Uninit
 * after the last, so every test in the binary shares that endpoint. Received stores each packet a
 * handler gets under its mutex and wakes waiters through its condition variable. SendToEndpoint
 * builds the peer command that addresses this endpoint's channel in its own namespace.
 */
#include "ipc/tests/live_endpoint.h"

#include <gtest/gtest.h>

#include "foundation/privileges.h"
#include "ipc/handler_entry.h"
#include "ipc/ipc_client.h"
#include "tests/support/ipc_peer.h"

namespace endpoint_test {
namespace {

class LiveEndpoint : public ::testing::Environment {
 public:
  void SetUp() override { ipc::IpcClient::Instance().Init(kOwnType); }
  void TearDown() override { ipc::IpcClient::Instance().Uninit(); }
};

// gtest owns the environment once it is added; registering it during static initialisation makes
// it active before any test runs.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LiveEndpoint);

}  // namespace

ipc::MessageHandler Received::Handler() {
  // The packet is copied while the lock is held and the waiters are notified after it is released,
  // so a woken waiter can take the mutex at once; returning true reports the packet as handled.
  return [this](std::shared_ptr<ipc::IpcPacket> packet) {
    {
      std::lock_guard lock(mutex_);
      packets_.push_back(*packet);
    }
    arrived_.notify_all();
    return true;
  };
}

bool Received::WaitFor(const std::function<bool(const std::vector<ipc::IpcPacket>&)>& done) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before the first sleep, so packets that came earlier count; after 15
  // s the predicate's last value is returned.
  return arrived_.wait_for(lock, std::chrono::seconds(15), [&] { return done(packets_); });
}

bool Received::WaitForData(const nlohmann::json& data) {
  return WaitFor([&](const std::vector<ipc::IpcPacket>& packets) {
    for (const ipc::IpcPacket& packet : packets) {
      if (packet.data == data) return true;
    }
    return false;
  });
}

std::vector<ipc::IpcPacket> Received::packets() {
  std::lock_guard lock(mutex_);
  return packets_;
}

std::string PacketText(const nlohmann::json& packet) { return packet.dump(); }

// The namespace is global exactly when this process runs elevated.
bool OwnNamespaceIsGlobal() { return IsProcessElevated(); }

std::string SendToEndpoint(const std::string& text) {
  return std::string("send-text ") + kOwnChannel + " " + test_support::PeerNamespace(OwnNamespaceIsGlobal()) + " " +
         text;
}

}  // namespace endpoint_test
