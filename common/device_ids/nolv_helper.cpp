/*
 * Gives the Nolv identifier pair from the library's Nolv instance. `init` sets the instance up
 * once. `getNolv` queues the callback and then either delivers the record at hand through
 * `OnNolvResult`, which drains every queued callback, or has the library call `OnNolvResult`
 * later. `getNolvSync` takes one raw record for good and otherwise falls back to `value_cache`,
 * which a queued `StoreNolvCache` fills. The proxies pass answers through the reporting `Encrypt`
 * and keep them in registry values named by the settings id.
 */
#include "common/device_ids/nolv_helper.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <thread>

#include <fmt/xchar.h>

#include "common/device_ids/nolv_channel.h"
#include "common/device_ids/nolv_sdk_settings.h"
#include "common/device_ids/vesko_sdk_loader.h"
#include "common/report/reporter.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "report/trovel_client.h"

namespace nolv_helper {

namespace {

using NolvData = INolvHelper::NolvData;
using Callback = INolvHelper::Callback;

constexpr char kEncryptionEvent[] = "pckro_sdk_nolv_encryption";
// The library is looked for in the product folder (the folder "").
constexpr wchar_t kProductFolder[] = L"";

std::mutex init_mutex;
bool initialised = false;  // under init_mutex

std::mutex sync_mutex;

std::mutex raw_mutex;
// The Nolv record as the first getNolvSync after a successful initialisation
// found it; taken once for good.
VeskoRecord raw_cache{};
// Set after a successful init and one read, even an empty one; a failed init leaves it false, so
// the next call retries.
bool raw_taken = false;  // under raw_mutex

std::mutex cache_mutex;
// Written only through StoreNolvCache, that is, by deliveries that GetNolvCache requested.
NolvData value_cache;  // under cache_mutex

std::mutex pending_mutex;
// Oldest first; shared pointers let one be popped under the lock and called after the lock is
// released.
std::deque<std::shared_ptr<Callback>> pending_callbacks;  // under pending_mutex

NolvData ValuesOf(const char* record) { return {VeskoFirstField(record), VeskoSecondField(record)}; }

// Either field empty counts as no value at all.
bool BothPresent(const NolvData& values) { return !values.nolv40.empty() && !values.nolv32.empty(); }

void AppendPendingCallback(const Callback& callback) {
  std::lock_guard lock(pending_mutex);
  pending_callbacks.push_back(std::make_shared<Callback>(callback));
}

NolvData ReadStored() {
  const std::wstring key = MultiInst::Instance().GetRegKey(ProductType::kMainProduct);
  return {WideToUtf8(RegReadString(HKEY_CURRENT_USER, RegView::k64, key, EncryptedNolv40ValueName(), L"")),
          WideToUtf8(RegReadString(HKEY_CURRENT_USER, RegView::k64, key, EncryptedNolv32ValueName(), L""))};
}

// Write failures are ignored: an empty stored value only means "ask again".
void WriteStored(const NolvData& values) {
  const std::wstring key = MultiInst::Instance().GetRegKey(ProductType::kMainProduct);
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, key, EncryptedNolv40ValueName(), Utf8ToWide(values.nolv40));
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, key, EncryptedNolv32ValueName(), Utf8ToWide(values.nolv32));
}

}  // namespace

bool init() {
  std::lock_guard lock(init_mutex);
  const std::string app_key = sdk_channel::GetNolvChannel()->getConfig().app_key;
  if (app_key.empty()) {
    Log("{} nolv SDK init failed with empty appkey", "nolv_helper::init");
    return false;
  }
  if (initialised) return true;
  Log("{} nolv SDK init with appkey:\"{}\"", "nolv_helper::init", app_key);
  VeskoConfigMap config{{"GUID", TrovelClient::TrovelDeviceId()}};
  // The first try sends the device identifier as "GUID" with the flag set; if it is refused, a
  // second try sends no configuration and the flag clear. A failure leaves the flag false, so the
  // next call repeats both tries.
  int result = NolvSdkInit(app_key.c_str(), std::move(config), true, kProductFolder);
  if (result != kVeskoSdkOk) result = NolvSdkInit(app_key.c_str(), {}, false, kProductFolder);
  initialised = result == kVeskoSdkOk;
  return initialised;
}

void INolvHelper::getNolv(Callback callback) {
  if (!callback) return;
  if (!init()) {
    std::thread([&callback] { callback(NolvData{}); }).join();
    return;
  }
  AppendPendingCallback(callback);
  VeskoSdkLoader& sdk = NolvSdk();
  if (!sdk.ready()) return;
  const VeskoRecord record = sdk.Read();
  // A non-zero first byte means the first field is present, so the record is delivered now;
  // otherwise the library calls OnNolvResult later. Either delivery drains the whole queue.
  if (record[0] != 0) {
    OnNolvResult(record.data());
  } else {
    sdk.RequestAsync(&OnNolvResult);
  }
}

INolvHelper::NolvData INolvHelper::getNolvSync() {
  std::lock_guard sync(sync_mutex);
  bool taken = false;
  {
    std::lock_guard raw(raw_mutex);
    taken = raw_taken;
  }
  if (!taken) {
    if (!init()) return {};
    std::lock_guard raw(raw_mutex);
    // Kept even when empty: the library's record is never read again here, and later calls rely on
    // value_cache.
    raw_cache = NolvSdkRead();
    raw_taken = true;
  }
  NolvData values;
  {
    std::lock_guard raw(raw_mutex);
    values = ValuesOf(raw_cache.data());
  }
  if (BothPresent(values)) return values;
  return GetNolvCache();
}

INolvHelper::NolvData INolvHelper::GetNolvCache() {
  {
    std::lock_guard lock(cache_mutex);
    if (BothPresent(value_cache)) return value_cache;
  }
  // Requests only when nothing is queued, so repeated sync calls do not stack requests; the answer
  // lands in value_cache via StoreNolvCache, while this call returns empty.
  if (HasNoPendingCallbacks()) INolvHelper().getNolv(&StoreNolvCache);
  return {};
}

void OnNolvResult(const char* record) {
  // Fields are copied once. Each callback is popped under the lock and run outside it, so one
  // queued during the loop also gets these values.
  const NolvData values = ValuesOf(record);
  while (const std::shared_ptr<Callback> callback = PopPendingCallback()) (*callback)(values);
}

void StoreNolvCache(const NolvData& values) {
  std::lock_guard lock(cache_mutex);
  value_cache = values;
}

bool HasNoPendingCallbacks() {
  std::lock_guard lock(pending_mutex);
  return pending_callbacks.empty();
}

std::shared_ptr<Callback> PopPendingCallback() {
  std::lock_guard lock(pending_mutex);
  if (pending_callbacks.empty()) return nullptr;
  std::shared_ptr<Callback> oldest = std::move(pending_callbacks.front());
  pending_callbacks.pop_front();
  return oldest;
}

void EncryptedNolvHelperProxy::getNolv(Callback callback) {
  if (!callback) return;
  INolvHelper::getNolv([callback = std::move(callback)](const NolvData& raw) { callback(Encrypt(raw)); });
}

INolvHelper::NolvData EncryptedNolvHelperProxy::Encrypt(const NolvData& raw) {
  // No cipher exists for these values (the settings' encryption key has no
  // algorithm behind it), so the encrypted texts stay empty.
  const NolvData encrypted;
  ReportNolvEncryption(raw, encrypted);
  return encrypted;
}

void PersistentEncryptedNolvHelperProxy::getNolv(Callback callback) {
  if (!callback) return;
  const NolvData stored = ReadStored();
  if (BothPresent(stored)) {
    callback(stored);
    return;
  }
  // Runs the callback before storing. Since Encrypt gives empty texts, the stored pair stays empty
  // and the next call asks the library again.
  EncryptedNolvHelperProxy::getNolv([callback = std::move(callback)](const NolvData& encrypted) {
    callback(encrypted);
    WriteStored(encrypted);
  });
}

INolvHelper::NolvData PersistentEncryptedNolvHelperProxy::getNolvSync() {
  const NolvData stored = ReadStored();
  if (BothPresent(stored)) return stored;
  // Qualified call, so this override does not recurse; the raw pair is encrypted, reported and
  // stored.
  const NolvData encrypted = Encrypt(INolvHelper::getNolvSync());
  WriteStored(encrypted);
  return encrypted;
}

void ReportNolvEncryption(const NolvData& raw, const NolvData& encrypted) {
  pellora_report::Reporter::Instance().Report(kEncryptionEvent, {{"raw_nolv32", raw.nolv32},
                                                                 {"raw_nolv40", raw.nolv40},
                                                                 {"encrypted_nolv32", encrypted.nolv32},
                                                                 {"encrypted_nolv40", encrypted.nolv40}});
}

INolvHelper::NolvData ReadPersistedNolv() { return ReadStored(); }

// For example, settings id 7 gives "encrypted_nolv40_7", and the default 0 gives
// "encrypted_nolv40_0".
std::wstring EncryptedNolv40ValueName() { return fmt::format(L"encrypted_nolv40_{}", NolvSdkSettings::Instance()->id); }

std::wstring EncryptedNolv32ValueName() { return fmt::format(L"encrypted_nolv32_{}", NolvSdkSettings::Instance()->id); }

}  // namespace nolv_helper
