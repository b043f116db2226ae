// HKEY_CURRENT_USER of this process alone, while the object lives: a key of
// its own whose shell-folder settings name `folder` as the roaming folder, so
// that every lookup of the roaming folder in this process lands there and no
// other process sees the change.
#pragma once

#include <windows.h>

#include <string>

namespace Trovel {

class RoamingFolderSetting {
 public:
  explicit RoamingFolderSetting(const std::wstring& folder)
      : name_(L"Software\\PelloraTest\\RoamingFolder-" + std::to_wstring(GetCurrentProcessId())) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &stand_in_,
                        nullptr) != ERROR_SUCCESS) {
      return;
    }
    bool named = true;
    for (const wchar_t* settings : {L"User Shell Folders", L"Shell Folders"}) {
      const std::wstring path = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\") + settings;
      named = named && RegSetKeyValueW(stand_in_, path.c_str(), L"AppData", REG_SZ, folder.c_str(),
                                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    named_ = named && RegOverridePredefKey(HKEY_CURRENT_USER, stand_in_) == ERROR_SUCCESS;
  }
  ~RoamingFolderSetting() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (stand_in_) RegCloseKey(stand_in_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
  }
  RoamingFolderSetting(const RoamingFolderSetting&) = delete;
  RoamingFolderSetting& operator=(const RoamingFolderSetting&) = delete;

  // False when the setting could not be made: lookups go where they went.
  bool named() const { return named_; }

 private:
  std::wstring name_;
  HKEY stand_in_ = nullptr;
  bool named_ = false;
};

}  // namespace Trovel
