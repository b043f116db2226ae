// The endpoint of the endpoint tests' process: started as "TelkSdk" (a type
// no other test uses) before the first test and stopped after the last, so
// the peer can send to its channel. Helpers to watch what its handlers get.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/client_type.h"
#include "ipc/handler_entry.h"
#include "ipc/ipc_packet.h"

namespace endpoint_test {

inline constexpr ipc::ClientType kOwnType = ipc::ClientType::kTelkSdk;
inline constexpr char kOwnChannel[] = "TelkSdk";

// Collects what a handler receives and lets the test wait for it.
class Received {
 public:
  // A handler that records each packet.
  ipc::MessageHandler Handler();
  // Waits until `done` holds for the packets so far; false after 15 s.
  bool WaitFor(const std::function<bool(const std::vector<ipc::IpcPacket>&)>& done);
  // Waits until a packet whose data equals `data` has come.
  bool WaitForData(const nlohmann::json& data);
  std::vector<ipc::IpcPacket> packets();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<ipc::IpcPacket> packets_;
};

// A packet's JSON text as another process would send it (no NUL).
std::string PacketText(const nlohmann::json& packet);

// The namespace of this process's own channel and reply channels.
bool OwnNamespaceIsGlobal();

// The peer's command that sends `text` (and its NUL) to this endpoint.
std::string SendToEndpoint(const std::string& text);

}  // namespace endpoint_test
