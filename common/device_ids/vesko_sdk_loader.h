// The client of the maker's device-identifier library "vesko.dll", which is
// not part of the product: it is loaded at run time and only its exports "a1"
// (initialise), "b" (read the identifier record) and "c" (answer later through
// a callback) are called. Two process-wide instances exist: `VeskoSdk` for the
// Vesko identifier and `NolvSdk` for the Nolv identifiers.
//
// The installer runs elevated, usually from a downloads folder that any
// program can write to, so the library is never looked for beside the
// installer: the folder "" stands for the product's installed application
// folder, which only administrators can change.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "common/device_ids/vesko_config_text.h"
#include "common/device_ids/vesko_record.h"

// The application key the Vesko instance is initialised with.
inline constexpr char kVeskoAppKey[] = "KX7TRB2QHMD9VPLE";

// Results of loading and initialising.
enum VeskoSdkCode : int {
  kVeskoSdkOk = 0,                    // also: loaded or initialised before
  kVeskoSdkNoProductFolder = 1,       // folder "" and the product folder is unknown
  kVeskoSdkProductFolderNotFull = 2,  // folder "" and the product folder is not a full path
  kVeskoSdkNoLibraryFile = 3,         // no "vesko.dll" in the folder
  kVeskoSdkNotLoadable = 4,           // the file exists but does not load
  kVeskoSdkNoInitExport = 5,          // no export "a1"
  kVeskoSdkInitRefused = 6,           // "a1" returned non-zero
  kVeskoSdkNoFolder = 7,              // null folder
};

// The callback "c" calls later, on a thread of the library's, with a record
// that is valid only during the call.
using VeskoRecordCallback = void (*)(const char* record);

// The product folder where the library is expected: the engine's versioned
// install folder, beside the product's programs.
std::wstring VeskoLibraryFolder();

class VeskoSdkLoader {
 public:
  VeskoSdkLoader();
  VeskoSdkLoader(const VeskoSdkLoader&) = delete;
  VeskoSdkLoader& operator=(const VeskoSdkLoader&) = delete;

  // Initialises the library for `app_key` with the configuration (sent as
  // JSON text, or "" when empty) and the flag; once it has accepted, later
  // calls answer 0 at once. A refusal keeps the library loaded, so the next
  // call goes straight to "a1" again.
  int Init(std::string app_key, VeskoConfigMap config, bool flag, const wchar_t* folder);

  // A copy of the record; while it holds no first field and the instance is
  // ready, "b" is asked for it first. Once "b" delivered a record with a
  // first field, it is fixed and "b" is not called again.
  VeskoRecord Read();

  // Asks "c" to answer later through `callback`; false when the instance is
  // not ready or the library has no "c".
  bool RequestAsync(VeskoRecordCallback callback);

  // Set once the library accepted an initialisation; never cleared.
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  // The loaded library, null until a load succeeded. It stays loaded for the
  // life of the process.
  HMODULE module();

 private:
  // Loads the library once from `folder` (held under the init mutex); a load
  // while loaded answers 0 and keeps the library loaded first.
  HMODULE Load(const wchar_t* folder, int& code);

  std::atomic<bool> ready_{false};
  std::mutex init_mutex_;
  std::mutex read_mutex_;
  HMODULE module_ = nullptr;
  std::unique_ptr<VeskoRecord> record_;
  std::string app_key_;
};

// The two process-wide instances, never destroyed.
VeskoSdkLoader& VeskoSdk();
VeskoSdkLoader& NolvSdk();

int NolvSdkInit(const char* app_key, VeskoConfigMap config, bool flag, const wchar_t* folder);
int VeskoSdkInit(VeskoConfigMap config, bool flag, const wchar_t* folder);
VeskoRecord NolvSdkRead();
VeskoRecord VeskoSdkRead();
