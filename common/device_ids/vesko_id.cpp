#include "common/device_ids/vesko_id.h"

#include <atomic>
#include <mutex>

#include "common/device_ids/vesko_sdk_loader.h"
#include "report/trovel_client.h"

namespace {

// The library is looked for in the product folder (the folder "").
constexpr wchar_t kProductFolder[] = L"";

std::mutex init_mutex;
bool initialised = false;  // under init_mutex

std::mutex value_mutex;
// Written once, under value_mutex, before `identifier_known` is published;
// never written again. Never destroyed: reports and requests made while the
// process exits read it.
std::string& CachedIdentifier() {
  static auto* const identifier = new std::string;
  return *identifier;
}
std::atomic<bool> identifier_known{false};

}  // namespace

bool InitVeskoSdk() {
  std::lock_guard lock(init_mutex);
  if (!initialised) {
    VeskoConfigMap config{{"GUID", TrovelClient::TrovelDeviceId()}};
    initialised = VeskoSdkInit(std::move(config), true, kProductFolder) == kVeskoSdkOk;
  }
  if (!initialised) initialised = VeskoSdkInit({}, false, kProductFolder) == kVeskoSdkOk;
  return initialised;
}

std::string GetVeskoQ36() {
  if (identifier_known.load(std::memory_order_acquire)) return CachedIdentifier();
  if (!InitVeskoSdk()) return {};
  std::lock_guard lock(value_mutex);
  if (!identifier_known.load(std::memory_order_relaxed)) {
    std::string identifier = VeskoFirstField(VeskoSdkRead());
    if (identifier.empty()) return {};
    CachedIdentifier() = std::move(identifier);
    identifier_known.store(true, std::memory_order_release);
  }
  return CachedIdentifier();
}
