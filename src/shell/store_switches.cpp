/*
 * Reads and writes the store's settings switches as registry values under the store settings key
 * that MultiInst gives, using the 64-bit view. When a value is not recorded, the reader falls back
 * to the matching entry of a defaults table. Each table is a function-local static built on its
 * first call. The readers look up their default by name with at(), which throws when the name is
 * missing from the table. The autostart switch is kept in the machine hive and the pre-download
 * switch in the current user's hive.
 */
#include "src/shell/store_switches.h"

#include <windows.h>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/registry_mark.h"

namespace {

constexpr wchar_t kAppStoreAutoStartSwitch[] = L"AppStoreAutoStartSwitch";
constexpr wchar_t kPreDownloadSwitch[] = L"PreDownloadSwitch";
// Name of the RegistryMark that SetAppStoreAutoStartSwitch tests and sets before it writes the
// autostart value.
constexpr wchar_t kAutoStartFixMark[] = L"bugfix.switch.autostart.mark";

}  // namespace

// Built once, on the first call, and shared by every later caller; GetPreDownloadSwitch takes its
// default from the PreDownloadSwitch entry here.
const std::unordered_map<std::string, int64_t>& StoreSwitchDefaults() {
  static const std::unordered_map<std::string, int64_t> defaults = {
      {"PelloraUpgradeOption", 1},       {"NotificationOption", 1},       {"AppStoreCloseOption", 0},
      {"BossKey", 0},                    {"AiHotKeyOption", 1},           {"AiDocSeekerHotKeyOption", 0},
      {"BossKeyHideTaskbarTray", 0},     {"CreateAppShortcut", 1},        {"AutoSilentUpdate", 1},
      {"AppNotification", 1},            {"DefaultReplaceLocalApk", 1},   {"PreDownloadSwitch", 1},
      {"PermanentlyQuitAiAssistant", 0}, {"EnableOpenVfsOnMarketStart", 0}, {"AiDocSeekerEnableAiSearch", 0},
  };
  return defaults;
}

const std::unordered_map<std::wstring, std::wstring>& StoreTextSwitchDefaults() {
  static const std::unordered_map<std::wstring, std::wstring> defaults = {{L"DisableAppNotificationList", L"[]"}};
  return defaults;
}

// This table, not StoreSwitchDefaults (which has no such key), supplies the default that
// GetAppStoreAutoStartSwitch passes to the read.
const std::unordered_map<std::string, int64_t>& AutoStartSwitchDefaults() {
  static const std::unordered_map<std::string, int64_t> defaults = {{"AppStoreAutoStartSwitch", 1},
                                                                     {"PelloraAutoStartSwitch", 1}};
  return defaults;
}

int32_t GetAppStoreAutoStartSwitch() {
  // Machine-wide read, so it is the same for every user; the at() lookup cannot throw because the
  // key is in the table above.
  const int64_t value = RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                                     kAppStoreAutoStartSwitch, AutoStartSwitchDefaults().at("AppStoreAutoStartSwitch"));
  return static_cast<int32_t>(value);
}

int32_t GetPreDownloadSwitch() {
  // Per-user read from HKEY_CURRENT_USER, unlike the autostart switch, with the table's default of
  // 1.
  const int64_t value = RegReadQword(HKEY_CURRENT_USER, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                                     kPreDownloadSwitch, StoreSwitchDefaults().at("PreDownloadSwitch"));
  return static_cast<int32_t>(value);
}

void SetAppStoreAutoStartSwitch(int32_t flag) {
  const RegistryMark mark(kAutoStartFixMark);
  // The mark is set only when it is not already present, and always before the value is written.
  if (!mark.IsMarked()) mark.SetMark();
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(), kAppStoreAutoStartSwitch,
                flag == 1 ? 1 : 0);
}
