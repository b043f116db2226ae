#include "vesko_id.h"

#include <atomic>
#include <mutex>

#include "trovel_client.h"
#include "vesko_sdk_loader.h"

namespace {

// The library is looked for in the product folder (the folder "").
constexpr wchar_t kProductFolder[] = L"";

std::mutex& InitMutex() {
  static std::mutex mutex;
  return mutex;
}
bool initialised = false;  // under InitMutex()

std::mutex& ValueMutex() {
  static std::mutex mutex;
  return mutex;
}
// Written once, under ValueMutex(), before `identifier_known` is published;
// never written again.
std::string cached_identifier;
std::atomic<bool> identifier_known{false};

}  // namespace

bool InitVeskoSdk() {
  std::lock_guard lock(InitMutex());
  if (!initialised) {
    VeskoConfigMap config{{"GUID", TrovelClient::TrovelDeviceId()}};
    initialised = VeskoSdkInit(std::move(config), true, kProductFolder) == kVeskoSdkOk;
  }
  if (!initialised) initialised = VeskoSdkInit({}, false, kProductFolder) == kVeskoSdkOk;
  return initialised;
}

std::string GetVeskoQ36() {
  if (identifier_known.load(std::memory_order_acquire)) return cached_identifier;
  if (!InitVeskoSdk()) return {};
  std::lock_guard lock(ValueMutex());
  if (!identifier_known.load(std::memory_order_relaxed)) {
    std::string identifier = VeskoFirstField(VeskoSdkRead());
    if (identifier.empty()) return {};
    cached_identifier = std::move(identifier);
    identifier_known.store(true, std::memory_order_release);
  }
  return cached_identifier;
}
