#include "common/device_ids/vesko_sdk_loader.h"

#include <cstdint>
#include <filesystem>

#include "foundation/file_system.h"
#include "foundation/multi_inst.h"
#include "foundation/product_files.h"

namespace {

using InitExport = int (*)(const char* app_key, intptr_t zero, const char* empty_1, const char* config,
                           const char* empty_2, bool flag);
using ReadExport = int (*)(const char* app_key, char* buffer, int size);
using RequestExport = int (*)(const char* app_key, VeskoRecordCallback callback);

template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::wstring VeskoLibraryFolder() { return MultiInst::Instance().GetProductDir(ProductType::kApplication, false); }

VeskoSdkLoader::VeskoSdkLoader() : record_(std::make_unique<VeskoRecord>()) {}

HMODULE VeskoSdkLoader::module() {
  std::lock_guard lock(init_mutex_);
  return module_;
}

HMODULE VeskoSdkLoader::Load(const wchar_t* folder, int& code) {
  code = kVeskoSdkOk;
  if (module_) return module_;
  if (!folder) {
    code = kVeskoSdkNoFolder;
    return nullptr;
  }
  std::wstring path = folder;
  if (path.empty()) {
    path = VeskoLibraryFolder();
    if (path.empty()) {
      code = kVeskoSdkNoProductFolder;
      return nullptr;
    }
    // A relative folder would be looked up from the current folder.
    if (!std::filesystem::path(path).is_absolute()) {
      code = kVeskoSdkProductFolderNotFull;
      return nullptr;
    }
  }
  if (path.back() != L'\\') path += L'\\';
  path += product_files::kVeskoLibrary;
  if (!FileExists(path)) {
    code = kVeskoSdkNoLibraryFile;
    return nullptr;
  }
  module_ = LoadLibraryW(path.c_str());
  if (!module_) code = kVeskoSdkNotLoadable;
  return module_;
}

int VeskoSdkLoader::Init(std::string app_key, VeskoConfigMap config, bool flag, const wchar_t* folder) {
  std::lock_guard lock(init_mutex_);
  if (ready()) return kVeskoSdkOk;
  int code = kVeskoSdkOk;
  Load(folder, code);
  if (code != kVeskoSdkOk) return code;
  const auto init = Export<InitExport>(module_, "a1");
  if (!init) return kVeskoSdkNoInitExport;
  const std::string config_text = config.empty() ? std::string() : StringMapToJson(config);
  if (init(app_key.c_str(), 0, "", config_text.c_str(), "", flag) != 0) return kVeskoSdkInitRefused;
  app_key_ = std::move(app_key);
  ready_.store(true, std::memory_order_release);
  return kVeskoSdkOk;
}

VeskoRecord VeskoSdkLoader::Read() {
  std::lock_guard lock(read_mutex_);
  // The module and the key were set before `ready_` was published and do not
  // change afterwards.
  if (ready() && (*record_)[0] == 0 && module_) {
    if (const auto read = Export<ReadExport>(module_, "b")) {
      VeskoRecord buffer{};
      if (read(app_key_.c_str(), buffer.data(), static_cast<int>(buffer.size())) == 0) *record_ = buffer;
    }
  }
  return *record_;
}

bool VeskoSdkLoader::RequestAsync(VeskoRecordCallback callback) {
  if (!ready()) return false;
  const auto request = Export<RequestExport>(module_, "c");
  if (!request) return false;
  request(app_key_.c_str(), callback);
  return true;
}

VeskoSdkLoader& VeskoSdk() {
  static VeskoSdkLoader* const instance = new VeskoSdkLoader;
  return *instance;
}

VeskoSdkLoader& NolvSdk() {
  static VeskoSdkLoader* const instance = new VeskoSdkLoader;
  return *instance;
}

int NolvSdkInit(const char* app_key, VeskoConfigMap config, bool flag, const wchar_t* folder) {
  return NolvSdk().Init(app_key ? app_key : "", std::move(config), flag, folder);
}

int VeskoSdkInit(VeskoConfigMap config, bool flag, const wchar_t* folder) {
  return VeskoSdk().Init(kVeskoAppKey, std::move(config), flag, folder);
}

VeskoRecord NolvSdkRead() { return NolvSdk().Read(); }

VeskoRecord VeskoSdkRead() { return VeskoSdk().Read(); }
