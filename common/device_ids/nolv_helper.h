// The Nolv identifiers nolv40 and nolv32: a second pair of device identifiers
// from the device-identifier library's Nolv instance, used under the "360"
// SDK channel. The helper obtains them synchronously or through a callback,
// keeps them in process-wide caches, passes them through the encryption step
// (which reports "pckro_sdk_nolv_encryption") and keeps the encrypted values
// in the user's registry. The installer runs under the Morvale channel and
// only ever reads the stored values (`ReadPersistedNolv`).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nolv_helper {

struct INolvHelper {
  struct NolvData {
    std::string nolv40;
    std::string nolv32;
  };
  using Callback = std::function<void(const NolvData&)>;

  virtual ~INolvHelper() = default;
  // Answers through the callback, now or later (possibly on a thread of the
  // library's). An empty callback does nothing. Without an initialised
  // library it is called once with empty values, on another thread, before
  // this returns.
  virtual void getNolv(Callback callback);
  // Answers now, possibly with empty values. Callbacks that run on this
  // thread run while it holds its lock: they must not call it again.
  virtual NolvData getNolvSync();

 private:
  // The values the last request delivered, or empty after starting a request
  // (when none is pending) that fills them for a later call.
  static NolvData GetNolvCache();
};

class EncryptedNolvHelperProxy : public INolvHelper {
 public:
  // As INolvHelper's, the callback receiving the encrypted values.
  void getNolv(Callback callback) override;

 protected:
  // The encrypted values, with the report of raw and encrypted values. The
  // product has no cipher for them, so the encrypted texts are empty.
  static NolvData Encrypt(const NolvData& raw);
};

class PersistentEncryptedNolvHelperProxy : public EncryptedNolvHelperProxy {
 public:
  // The stored values when both exist; else an encrypted request whose values
  // are stored.
  void getNolv(Callback callback) override;
  NolvData getNolvSync() override;
};

// Initialises the library's Nolv instance with the channel's application key;
// false (and logged) without a key. Every call tries again while it fails.
bool init();

// The callback handed to the library's "c": delivers the record to every
// callback pending at that moment, oldest first.
void OnNolvResult(const char* record);
void StoreNolvCache(const INolvHelper::NolvData& values);
bool HasNoPendingCallbacks();
std::shared_ptr<INolvHelper::Callback> PopPendingCallback();

void ReportNolvEncryption(const INolvHelper::NolvData& raw, const INolvHelper::NolvData& encrypted);

// The two stored values, "" where absent; never asks the library.
INolvHelper::NolvData ReadPersistedNolv();

// "encrypted_nolv40_<settings id>" and "encrypted_nolv32_<settings id>",
// REG_SZ under the product key in HKEY_CURRENT_USER.
std::wstring EncryptedNolv40ValueName();
std::wstring EncryptedNolv32ValueName();

}  // namespace nolv_helper
