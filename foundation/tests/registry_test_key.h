// A registry key of its own for one test, under both roots, with a name no
// other test process uses; deleted with everything below it at the end.
#pragma once

#include <windows.h>

#include <string>

#include "foundation/registry.h"

class RegistryTestKey {
 public:
  explicit RegistryTestKey(const std::wstring& test_name)
      : path_(L"SOFTWARE\\PelloraTests\\" + test_name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount64())) {}
  ~RegistryTestKey() {
    RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, path_);
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, path_);
  }
  RegistryTestKey(const RegistryTestKey&) = delete;
  RegistryTestKey& operator=(const RegistryTestKey&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring Sub(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// Writes a value of any type and size, bypassing the helpers under test.
inline bool WriteRawValue(HKEY root, const std::wstring& key_path, const std::wstring& name, DWORD type,
                          const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, key_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

inline bool KeyExists(HKEY root, const std::wstring& key_path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, key_path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline bool ValueExists(HKEY root, const std::wstring& key_path, const std::wstring& name) {
  return RegGetValueW(root, key_path.c_str(), name.c_str(), RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS;
}
