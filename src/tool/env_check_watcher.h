// The watch over the store's environment check after an install. The store
// answers query 1 while it runs and sends a heartbeat (message 50005, result
// 1) while its check runs; when the store stops answering or the heartbeat
// goes stale for 16 checks in a row, the front-end gets the time-out event
// (state 11). The window owns the watcher, starts it after the install and
// stops it at the first verdict and when it closes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "src/impl/install_interface.h"

// The store's reply to query 1.
struct StoreStateReply {
  bool state = false;
  std::optional<bool> webview_loaded;
};
// "state" required, "webview_loaded" when present; both booleans. Throws the
// JSON library's error otherwise.
void from_json(const nlohmann::json& json, StoreStateReply& reply);
// The reply read, or nothing when it is not one.
std::optional<StoreStateReply> QueryStoreState(const nlohmann::json& reply);

// What the watch asks of the system; tests stand in for it.
struct EnvCheckWatchSystem {
  std::function<std::chrono::steady_clock::time_point()> now;
  // Pauses between checks; may end early once stop is requested.
  std::function<void(std::chrono::milliseconds, std::stop_token)> sleep;
  // The store's reply to query 1, or nothing (logged) when no store process
  // runs or it did not answer.
  std::function<std::optional<nlohmann::json>()> ask_store;
};
EnvCheckWatchSystem SystemForEnvCheckWatch();

// The store runs, answers and has loaded its web view.
bool IsWebviewReady(const EnvCheckWatchSystem& system = SystemForEnvCheckWatch());
// The store runs, answers state true and its last heartbeat is at most 3 s
// old.
bool IsEnvironmentCheckWorking(const EnvCheckWatchSystem& system = SystemForEnvCheckWatch());

// The watch itself: unless the store already ran, up to 15 checks for its
// web view; then a check of the environment check every 2 s until stop is
// requested or 16 checks in a row failed, which sends event 11 once.
void CheckEnvironmentWatcher(bool store_was_running, IInstallNotify& front_end, std::stop_token stop,
                             const EnvCheckWatchSystem& system = SystemForEnvCheckWatch());

// The watch on a thread of its own. The front-end must outlive the watcher.
class EnvironmentCheckWatcher {
 public:
  explicit EnvironmentCheckWatcher(EnvCheckWatchSystem system = SystemForEnvCheckWatch());
  // Requests stop and waits for the thread.
  ~EnvironmentCheckWatcher();
  EnvironmentCheckWatcher(const EnvironmentCheckWatcher&) = delete;
  EnvironmentCheckWatcher& operator=(const EnvironmentCheckWatcher&) = delete;

  // False while a watch runs, or when no thread could be made.
  bool Start(bool store_was_running, IInstallNotify& front_end);
  // The watch ends at its next check, without an event.
  void RequestStop();
  void Join();

 private:
  EnvCheckWatchSystem system_;
  std::jthread thread_;
};
