// The process's messaging endpoint, which receives on the channel of its own
// process type, runs each message's handler on a thread of its own (a
// bounded number at once; further messages wait in a bounded queue), answers
// queries and marks with a named "inited" mutex that it is ready; and the
// one-way send to another type with the test whether that type is ready.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/scoped_handle.h"
#include "ipc/client_type.h"
#include "ipc/handler_entry.h"
#include "ipc/ipc_packet.h"
#include "ipc/msg_handler.h"
#include "ipc/quality_monitor.h"
#include "ipc/query_responser.h"

namespace ipc {

class HandlerThreads;
class IpcReceiver;

class IpcClient {
 public:
  // The one endpoint, made on first use and never destroyed.
  static IpcClient& Instance();

  // Starts receiving as `own_type` (its channel in the "Global" namespace
  // when this process runs elevated, else "Local"), then takes the inited
  // marker. Runs once: later calls, also with another type, do nothing, and
  // so does a call after Uninit.
  void Init(ClientType own_type);

  // Stops the endpoint for good: sends, queries and replies refuse from now
  // on; waits a bounded time for the receive task (an "Assistant" process
  // that waits in vain ends itself; any other lets the task go), then a
  // bounded time for running handlers; releases the marker and saves the
  // statistics. Harmless without Init and when called again.
  void Uninit();

  ClientType own_type() const { return own_type_.load(); }
  bool stopping() const { return stopping_.load(); }

  // Registries: Register({id, callable}) on either.
  const std::shared_ptr<IpcMsgHandler>& handlers() const { return handlers_; }
  const std::shared_ptr<IpcQueryResponser>& responders() const { return responders_; }
  const std::shared_ptr<IpcQualityMonitor>& quality_monitor() const { return quality_monitor_; }

 private:
  IpcClient();

  enum class State { kNotStarted, kRunning, kStopped };

  std::atomic<ClientType> own_type_{ClientType::kUnknown};
  std::atomic<bool> stopping_{false};
  std::mutex lifecycle_mutex_;
  State state_ = State::kNotStarted;
  ScopedKernelHandle inited_marker_;
  std::shared_ptr<HandlerThreads> handler_threads_;
  std::shared_ptr<IpcMsgHandler> handlers_;
  std::shared_ptr<IpcQueryResponser> responders_;
  std::unique_ptr<IpcReceiver> receiver_;
  std::shared_ptr<IpcQualityMonitor> quality_monitor_;
};

// Sends the packet to every process of its target type, restamping its send
// time. `global` picks the namespace; without it, "Global" unless the target
// is a type whose readiness is tested by marker and only its "Local" marker
// exists. False, without sending, for a target named "UNKNOWN", while the
// endpoint stops, for a marker-tested target without its marker, and for a
// body that is not valid UTF-8; false after a send the transport refused.
bool Send(std::shared_ptr<IpcPacket> packet, std::optional<bool> global = std::nullopt);

// Whether a process of `type` counts as ready in that namespace: for
// "AppStore", "Emulator", "Service", "Assistant", "kAiAssistant" and
// "kAiDocSeeker" whether their inited marker exists; any other type counts
// as ready without a test.
bool IsClientInited(ClientType type, bool global);

// "Global\\pellora_ipc_inited_<name>", or without the prefix.
std::string GetInitedMutexName(ClientType type, bool global);

}  // namespace ipc
