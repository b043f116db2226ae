#include "src/tool/env_check_watcher.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "foundation/logger.h"
#include "foundation/process_lookup.h"
#include "foundation/product_files.h"
#include "foundation/stoppable_sleep.h"
#include "ipc/ipc_querier.h"
#include "src/impl/installer_message_handlers.h"

namespace {

constexpr int kWebviewChecks = 15;
constexpr int kMaxFailedChecks = 15;  // one more ends the watch
constexpr std::chrono::milliseconds kCheckPause{2000};
constexpr std::chrono::nanoseconds kHeartbeatFreshness{3'000'000'000};
constexpr uint64_t kStoreQueryTimeoutMs = 1000;

std::optional<nlohmann::json> AskRunningStore() {
  if (FindProcessIdByName(product_files::kStore) == 0) {
    Log("process not exist");
    return std::nullopt;
  }
  std::optional<nlohmann::json> reply =
      ipc::IpcQuerier::Query(ipc::ClientType::kAppStore, ipc::kQueryStoreState, nullptr, kStoreQueryTimeoutMs, true)
          .get();
  if (!reply) Log("query store state failed. not get value");
  return reply;
}

}  // namespace

void from_json(const nlohmann::json& json, StoreStateReply& reply) {
  json.at("state").get_to(reply.state);
  if (json.contains("webview_loaded")) reply.webview_loaded = json.at("webview_loaded").get<bool>();
}

std::optional<StoreStateReply> QueryStoreState(const nlohmann::json& reply) {
  try {
    return reply.get<StoreStateReply>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

EnvCheckWatchSystem SystemForEnvCheckWatch() {
  return {[] { return std::chrono::steady_clock::now(); }, SleepUnlessStopped, AskRunningStore};
}

bool IsWebviewReady(const EnvCheckWatchSystem& system) {
  const std::optional<nlohmann::json> reply = system.ask_store();
  if (!reply) return false;
  const std::optional<StoreStateReply> store = QueryStoreState(*reply);
  if (!store) {
    Log("query store json failed");
    return false;
  }
  if (store->state && store->webview_loaded.value_or(false)) return true;
  Log("query store state failed. value invalid");
  return false;
}

bool IsEnvironmentCheckWorking(const EnvCheckWatchSystem& system) {
  const std::optional<nlohmann::json> reply = system.ask_store();
  if (!reply) return false;
  const auto state = reply->is_object() ? reply->find("state") : reply->end();
  if (state == reply->end() || !state->is_boolean() || !state->get<bool>()) {
    Log("query store state failed. value invalid");
    return false;
  }
  // 0: no heartbeat has come yet.
  const int64_t heartbeat = EnvCheckHeartbeatTime.load();
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(system.now().time_since_epoch());
  if (heartbeat == 0 || now - std::chrono::nanoseconds(heartbeat) > kHeartbeatFreshness) {
    Log("query store state failed. timestamp not match");
    return false;
  }
  return true;
}

void CheckEnvironmentWatcher(bool store_was_running, IInstallNotify& front_end, std::stop_token stop,
                             const EnvCheckWatchSystem& system) {
  if (!store_was_running) {
    for (int pass = 0; pass < kWebviewChecks && !stop.stop_requested(); ++pass) {
      if (IsWebviewReady(system)) {
        Log("app store process exist");
        break;
      }
      Log("check webview failed");
      system.sleep(kCheckPause, stop);
    }
  }
  int failures = 0;
  while (!stop.stop_requested()) {
    if (IsEnvironmentCheckWorking(system)) {
      Log("check env working success");
      failures = 0;
    } else {
      Log("check env working failed");
      ++failures;
    }
    if (failures > kMaxFailedChecks) {
      Log("check env working failed to many times. notify time out");
      front_end.OnInstallEvent({.state = kEventEnvCheckTimeout});
      return;
    }
    system.sleep(kCheckPause, stop);
  }
}

EnvironmentCheckWatcher::EnvironmentCheckWatcher(EnvCheckWatchSystem system) : system_(std::move(system)) {}

EnvironmentCheckWatcher::~EnvironmentCheckWatcher() {
  RequestStop();
  Join();
}

bool EnvironmentCheckWatcher::Start(bool store_was_running, IInstallNotify& front_end) {
  if (thread_.joinable()) return false;
  try {
    thread_ = std::jthread([this, store_was_running, &front_end](std::stop_token stop) {
      CheckEnvironmentWatcher(store_was_running, front_end, stop, system_);
    });
  } catch (const std::system_error& error) {
    Log("environment check watcher not started: {}", error.what());
    return false;
  }
  return true;
}

void EnvironmentCheckWatcher::RequestStop() { thread_.request_stop(); }

void EnvironmentCheckWatcher::Join() {
  if (thread_.joinable()) thread_.join();
}
