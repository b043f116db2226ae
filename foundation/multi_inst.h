// Where the product lives: its registry key under both roots, its install,
// data and AppData folders, and typed access to the product's own registry
// values. Every getter reads the registry at the call, so values written by
// the product's other processes are seen at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/product_type.h"

// A sub-folder of the product's AppData folder (0 "..", 1 ".", 2 "apps",
// 3 "config", 4 "db", ... 10 "cef").
using AppDataFolder = int;

class MultiInst {
 public:
  static MultiInst& Instance();

  // Fills the keys and root folders for the product folder `name` ("Pellora").
  void Init(std::wstring_view name);

  const std::wstring& product_key() const { return product_key_; }
  const std::wstring& product_name() const { return product_name_; }
  const std::wstring& box_key() const { return box_key_; }
  const std::wstring& install_root() const { return install_root_; }
  const std::wstring& appdata_root() const { return appdata_root_; }
  const std::wstring& box_root() const { return box_root_; }

  // Registry key paths, relative to a root the caller chooses.
  std::wstring GetRegKey(ProductType type) const;
  std::wstring GetEnvKey() const;
  std::wstring GetStoreSettingsKey() const;

  // Folders. `create` makes a missing folder (with its parents); a failure to
  // create is ignored and the path returned all the same.
  std::wstring GetInstallPath(bool create) const;
  std::wstring GetDataPath() const;    // always created
  // The data folder as recorded, or the default, not created: for callers
  // that hold it from its drive's root down themselves.
  std::wstring RecordedDataPath() const;
  std::wstring GetDataAppDir() const;  // always created
  std::wstring GetProductInstallDir(ProductType type, bool create) const;
  // The install folder with the recorded version for the application, the
  // Zlbx runtime, the XV applet, the knowledge base and AiQuorlin; the install
  // folder itself for the box, the image and MvGamer; else empty.
  std::wstring GetProductDir(ProductType type, bool create) const;
  std::wstring GetAppDataDir(AppDataFolder folder, bool create) const;

  // "Version" from HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE when the user's
  // is "1.0.0.0" (not recorded); a value that is not a plain version (see
  // IsPlainVersion) counts as not recorded. "1.0.0.0" when neither root has one.
  std::wstring GetMainVersion() const;
  std::wstring GetVersion(ProductType type) const;
  // Writes the main version to both roots and checks it reads back, up to
  // three times; blocks for at least 500 ms.
  bool SetMainVersion(const std::wstring& version) const;

  // The engine's version is recorded and its two programs are present.
  bool IsInstalled() const;
  // -1 without image files; else bit 0 "system.vhd" present, bit 1
  // "data.vhd" present.
  int GetVmImageState() const;

  int GetChannelId() const;
  int GetClientType() const;
  // Written to HKEY_LOCAL_MACHINE and, only when that worked, to
  // HKEY_CURRENT_USER; the result is the second write's.
  bool SetClientType(int client_type) const;
  bool IsApiDebugMode() const;
  bool SetExperimentId(std::string_view experiment_id) const;
  int64_t GetAppStoreLaunchTime() const;

  // A value under "Env", machine root first; "DEFAULT_VALUE" and "" count as
  // absent. UTF-8, empty when neither root has one.
  std::string GetEnvValue(std::wstring_view name) const;
  // Kind 1 "VWiDioa", 2 "VPoDioa", 3 "VMoDioa", 4 "VOPoDioa"; else "".
  std::string GetDioaValue(int kind) const;

  MultiInst(const MultiInst&) = delete;
  MultiInst& operator=(const MultiInst&) = delete;

 private:
  MultiInst() = default;

  std::wstring product_key_;
  std::wstring product_name_;
  std::wstring box_key_;
  std::wstring install_root_;
  std::wstring appdata_root_;
  std::wstring box_root_;
};

// Where one of the product's AppData folders lies, for holding it from the
// user's roaming folder down (HoldFolderBelow): the roaming folder the shell
// names now, taken wherever it lies, and the names below it
// ("Morvale\Pellora\db"). No value when the shell names no roaming folder (one
// that does not exist included) or the product's folder does not lie below
// it. Nothing is made.
struct AppDataPlace {
  std::wstring user_folder;
  std::wstring sub_path;  // names separated by "\"
};
std::optional<AppDataPlace> GetAppDataPlace(AppDataFolder folder);

// The Program Files folder, or "C:\Program Files" when the shell cannot say.
std::wstring GetProgramFilesDir();

// "MsSdkDownRet" under the "Env" key of the machine root, UTF-8.
std::string GetMsSdkDownRet();

// "VDIImageDiscType" of the machine root, kept once it has been found; 0 (and
// asked again next time) while it is absent.
int GetVdiImageDiscType();
