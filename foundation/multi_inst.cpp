#include "foundation/multi_inst.h"

#include <windows.h>
#include <shlobj.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/xchar.h>

#include "foundation/file_system.h"
#include "foundation/product_files.h"
#include "foundation/product_names.h"
#include "foundation/registry.h"
#include "foundation/retry.h"
#include "foundation/shell_folders.h"
#include "foundation/text_encoding.h"
#include "foundation/version_compare.h"

namespace {

using namespace product_names;

// Registry sub-key and install folder of product types 0 to 13. Types 0 and 2
// are handled apart in the registry column (the product key, the box key) and
// type 2 in the folder column (the box root).
struct ProductTypeNames {
  const wchar_t* reg_sub_key;
  const wchar_t* install_folder;
};
constexpr std::array<ProductTypeNames, 14> kProductTypes = {{
    {L"", L"Data"},
    {L"Pellora", L"Application"},
    {L"", L""},
    {L"Image", L"Image"},
    {L"ZlbxRuntime", L"ZlbxRuntime"},
    {L"MvGamer", L"MVGamer"},
    {L"XVApplet", L"XVApplet"},
    {L"HybridCloudRuntime", L"XPCLaunch"},
    {L"", L""},
    {L"", L""},
    {L"", L""},
    {L"", L""},
    {L"VnoEngine", L"VnoEngine"},
    {L"Knowledgebase", L"Knowledgebase"},
}};
constexpr wchar_t kAiQuorlinName[] = L"AiQuorlin";

constexpr std::array<const wchar_t*, 11> kAppDataFolders = {
    L"..", L".", L"apps", L"config", L"db", L"offline-page", L"web-engine-cache", L"zlbx", L"resources",
    L"context_menu", L"cef"};

constexpr std::array<const wchar_t*, 2> kEngineProgramFiles = {product_files::kStore, product_files::kEngine};
constexpr std::array<const wchar_t*, 4> kImageFiles = {L"data.vhd", L"system.vhd", L"data.vdi", L"system.vdi"};
constexpr wchar_t kSystemVhd[] = L"system.vhd";
constexpr wchar_t kDataVhd[] = L"data.vhd";

constexpr std::array<const wchar_t*, 4> kDioaValueNames = {L"VWiDioa", L"VPoDioa", L"VMoDioa", L"VOPoDioa"};

constexpr int kSetVersionAttempts = 3;
constexpr int kSetVersionIntervalMs = 500;
constexpr auto kBetweenRootsWait = std::chrono::milliseconds(500);

std::wstring Join(std::wstring_view left, std::wstring_view right) { return fmt::format(L"{}\\{}", left, right); }

ProductTypeNames NamesOf(ProductType type) {
  const int index = static_cast<int>(type);
  if (index < 0 || index >= static_cast<int>(kProductTypes.size())) return {L"", L""};
  return kProductTypes[static_cast<size_t>(index)];
}

// A getter's folder, made when asked to (failures ignored).
const std::wstring& CreatedIf(bool create, const std::wstring& folder) {
  if (create && !folder.empty()) CreateDirectoriesIfMissing(folder);
  return folder;
}

// The user's root first. The version names the engine's folder, from which
// the installer loads and runs programs elevated: a text that is not a plain
// version (one the user wrote to climb out of that folder) counts as not
// recorded, in either root.
std::wstring ReadVersion(const std::wstring& key) {
  for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring version = RegReadString(root, RegView::k64, key, kVersion, kUnrecordedVersion);
    if (version != kUnrecordedVersion && IsPlainVersion(version)) return version;
  }
  return kUnrecordedVersion;
}

bool IsAbsentEnvValue(const std::wstring& value) { return value.empty() || value == kDefaultValue; }

}  // namespace

MultiInst& MultiInst::Instance() {
  // Never destroyed: detached threads still ask for paths and keys while the
  // process exits.
  static MultiInst* const instance = new MultiInst;
  return *instance;
}

void MultiInst::Init(std::wstring_view name) {
  product_name_ = name;
  box_key_ = Join(kSoftwareKey, kBox);
  box_root_ = Join(GetProgramFilesDir(), kBox);
  const std::wstring vendor_and_product = Join(kVendor, name);
  product_key_ = Join(kSoftwareKey, vendor_and_product);
  install_root_ = Join(GetProgramFilesDir(), vendor_and_product);
  appdata_root_ = Join(GetShellFolderPath(CSIDL_APPDATA).value_or(kAppDataFallback), vendor_and_product);
}

std::wstring MultiInst::GetRegKey(ProductType type) const {
  if (type == ProductType::kMainProduct) return product_key_;
  if (type == ProductType::kBox) return box_key_;
  if (type == ProductType::kAiQuorlin) return Join(product_key_, kAiQuorlinName);
  return Join(product_key_, NamesOf(type).reg_sub_key);
}

std::wstring MultiInst::GetEnvKey() const { return Join(product_key_, kEnvSubKey); }

std::wstring MultiInst::GetStoreSettingsKey() const { return Join(product_key_, kStoreSettingsSubKey); }

std::wstring MultiInst::GetInstallPath(bool create) const {
  return CreatedIf(create, RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product_key_, kInstallPath, install_root_));
}

std::wstring MultiInst::GetDataPath() const { return CreatedIf(true, RecordedDataPath()); }

std::wstring MultiInst::RecordedDataPath() const {
  return RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product_key_, kPelloraData, kDataPathDefault);
}

std::wstring MultiInst::GetDataAppDir() const {
  const std::wstring data =
      RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product_key_, kPelloraData, kDataPathDefault);
  return CreatedIf(true, Join(data, kDataAppFolder));
}

std::wstring MultiInst::GetProductInstallDir(ProductType type, bool create) const {
  if (type == ProductType::kBox) return CreatedIf(create, box_root_);
  const wchar_t* folder = type == ProductType::kAiQuorlin ? kAiQuorlinName : NamesOf(type).install_folder;
  return CreatedIf(create, Join(GetInstallPath(create), folder));
}

std::wstring MultiInst::GetProductDir(ProductType type, bool create) const {
  switch (type) {
    case ProductType::kApplication:
    case ProductType::kZlbxRuntime:
    case ProductType::kXvApplet:
    case ProductType::kKnowledgebase:
    case ProductType::kAiQuorlin: {
      const std::wstring version = GetVersion(type);
      return CreatedIf(create, Join(GetProductInstallDir(type, create), version));
    }
    case ProductType::kBox:
    case ProductType::kImage:
    case ProductType::kMvGamer: return CreatedIf(create, GetProductInstallDir(type, create));
    default:
      return {};
  }
}

std::wstring MultiInst::GetAppDataDir(AppDataFolder folder, bool create) const {
  const wchar_t* name =
      folder >= 0 && folder < static_cast<int>(kAppDataFolders.size()) ? kAppDataFolders[folder] : L"";
  std::wstring path = Join(appdata_root_, name);
  // "." collapses to the root with one trailing backslash; ".." stays as is.
  if (folder == 1) path = std::filesystem::path(path).lexically_normal().wstring();
  return CreatedIf(create, path);
}

std::wstring MultiInst::GetMainVersion() const { return ReadVersion(product_key_); }

std::wstring MultiInst::GetVersion(ProductType type) const { return ReadVersion(GetRegKey(type)); }

bool MultiInst::SetMainVersion(const std::wstring& version) const {
  return Retry(
      [&] {
        RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product_key_, kVersion, version);
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + kBetweenRootsWait);
        RegWriteString(HKEY_CURRENT_USER, RegView::k64, product_key_, kVersion, version);
        return GetMainVersion() == version;
      },
      kSetVersionAttempts, kSetVersionIntervalMs);
}

bool MultiInst::IsInstalled() const {
  if (GetVersion(ProductType::kApplication) == kUnrecordedVersion) return false;
  const std::filesystem::path folder = GetProductDir(ProductType::kApplication, false);
  for (const wchar_t* program : kEngineProgramFiles) {
    if (!FileExists((folder / program).wstring())) return false;
  }
  return true;
}

int MultiInst::GetVmImageState() const {
  const std::filesystem::path folder = GetProductInstallDir(ProductType::kImage, false);
  const auto present = [&](const wchar_t* file) { return FileExists((folder / file).wstring()); };
  bool any = false;
  for (const wchar_t* file : kImageFiles) {
    if (present(file)) {
      any = true;
      break;
    }
  }
  if (!any) return -1;
  return (present(kSystemVhd) ? 1 : 0) | (present(kDataVhd) ? 2 : 0);
}

int MultiInst::GetChannelId() const {
  return static_cast<int>(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product_key_, kChannelId, kDefaultChannelId));
}

int MultiInst::GetClientType() const {
  const int user = static_cast<int>(RegReadQword(HKEY_CURRENT_USER, RegView::k64, product_key_, kClientType, -1));
  if (user != -1) return user;
  return static_cast<int>(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product_key_, kClientType, -1));
}

bool MultiInst::SetClientType(int client_type) const {
  if (!RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, product_key_, kClientType, client_type)) return false;
  return RegWriteQword(HKEY_CURRENT_USER, RegView::k64, product_key_, kClientType, client_type);
}

bool MultiInst::IsApiDebugMode() const {
  return RegReadQword(HKEY_CURRENT_USER, RegView::k64, product_key_, kApiDebugMode, 0) == 1 ||
         RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product_key_, kApiDebugMode, 0) == 1;
}

bool MultiInst::SetExperimentId(std::string_view experiment_id) const {
  return RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product_key_, kExperimentId, Utf8ToWide(experiment_id));
}

int64_t MultiInst::GetAppStoreLaunchTime() const {
  return RegReadQword(HKEY_CURRENT_USER, RegView::k64, GetRegKey(ProductType::kApplication), kAppStoreLaunchTime, 0);
}

std::string MultiInst::GetEnvValue(std::wstring_view name) const {
  const std::wstring key = GetEnvKey();
  std::wstring value = RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key, name, kDefaultValue);
  if (IsAbsentEnvValue(value)) value = RegReadString(HKEY_CURRENT_USER, RegView::k64, key, name, kDefaultValue);
  if (IsAbsentEnvValue(value)) return {};
  return WideToUtf8(value);
}

std::string MultiInst::GetDioaValue(int kind) const {
  if (kind < 1 || kind > static_cast<int>(kDioaValueNames.size())) return {};
  return GetEnvValue(kDioaValueNames[static_cast<size_t>(kind - 1)]);
}

std::optional<AppDataPlace> GetAppDataPlace(AppDataFolder folder) {
  const std::optional<std::wstring> roaming = GetShellFolderPath(CSIDL_APPDATA);
  if (!roaming || roaming->empty()) return std::nullopt;
  std::wstring prefix = *roaming;
  if (!prefix.ends_with(L'\\')) prefix += L'\\';
  // The product's folder is built from the same roaming folder; what follows
  // it is the installer's own names.
  std::wstring path = MultiInst::Instance().GetAppDataDir(folder, false);
  while (path.ends_with(L'\\')) path.pop_back();
  if (path.size() <= prefix.size() || CompareStringOrdinal(path.data(), static_cast<int>(prefix.size()), prefix.data(),
                                                           static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL) {
    return std::nullopt;
  }
  return AppDataPlace{*roaming, path.substr(prefix.size())};
}

std::wstring GetProgramFilesDir() {
  return GetShellFolderPath(CSIDL_PROGRAM_FILES).value_or(kProgramFilesFallback);
}

std::string GetMsSdkDownRet() {
  const MultiInst& settings = MultiInst::Instance();
  return WideToUtf8(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, settings.GetEnvKey(), kMsSdkDownRet, L""));
}

int GetVdiImageDiscType() {
  static std::atomic<int> cached{-1};
  const int known = cached.load();
  if (known != -1) return known;
  const std::wstring& key = MultiInst::Instance().product_key();
  if (!RegQwordExists(HKEY_LOCAL_MACHINE, RegView::k64, key, kVdiImageDiscType)) return 0;
  const int value = static_cast<int>(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, key, kVdiImageDiscType, 0));
  cached.store(value);
  return value;
}
