#include "foundation/registry.h"

#include <vector>

#include "foundation/scoped_handle.h"

namespace {

constexpr REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;
constexpr REGSAM kWriteAccess = KEY_WRITE | KEY_WOW64_64KEY;
constexpr REGSAM kCreateAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_WOW64_64KEY;
constexpr REGSAM kDeleteValuesAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
// Longest sub-key name the recursive delete enumerates.
constexpr DWORD kSubKeyNameChars = 260;

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Opens for writing, creating the key (with its parents) when it is missing.
ScopedRegKey OpenForWrite(HKEY root, const std::wstring& sub_key) {
  ScopedRegKey key;
  if (RegOpenKeyExW(root, sub_key.c_str(), 0, kWriteAccess, key.receive()) == ERROR_SUCCESS) return key;
  if (RegCreateKeyExW(root, sub_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kCreateAccess, nullptr,
                      key.receive(), nullptr) == ERROR_SUCCESS) {
    return key;
  }
  // Another process may have created it in between.
  if (RegOpenKeyExW(root, sub_key.c_str(), 0, kWriteAccess, key.receive()) == ERROR_SUCCESS) return key;
  return {};
}

}  // namespace

UserImpersonation ImpersonateIfUserHive(HKEY root) {
  if (!IsUserHiveSwitchOn() || root != HKEY_CURRENT_USER) return {};
  UserImpersonation impersonation = ImpersonateConsoleUser();
  // HKEY_CURRENT_USER is cached per process; drop it so it opens the
  // impersonated user's hive.
  RegDisablePredefinedCache();
  return impersonation;
}

std::wstring RegReadString(HKEY root, std::wstring_view sub_key, std::wstring_view name,
                           std::wstring_view default_value) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  const std::wstring key_path(sub_key), value_name(name);
  ScopedRegKey key;
  if (RegOpenKeyExW(root, key_path.c_str(), 0, kReadAccess, key.receive()) != ERROR_SUCCESS) {
    return std::wstring(default_value);
  }
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      !IsText(type) || size < sizeof(wchar_t)) {
    return std::wstring(default_value);
  }
  std::vector<wchar_t> buffer(size / sizeof(wchar_t), L'\0');
  DWORD read_size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                       &read_size) != ERROR_SUCCESS ||
      !IsText(type)) {
    return std::wstring(default_value);
  }
  if (read_size == 0) return {};
  if (read_size % sizeof(wchar_t) != 0 || buffer[read_size / sizeof(wchar_t) - 1] != L'\0') {
    return std::wstring(default_value);
  }
  return std::wstring(buffer.data());
}

int64_t RegReadQword(HKEY root, std::wstring_view sub_key, std::wstring_view name, int64_t default_value) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  const std::wstring key_path(sub_key), value_name(name);
  ScopedRegKey key;
  if (RegOpenKeyExW(root, key_path.c_str(), 0, kReadAccess, key.receive()) != ERROR_SUCCESS) return default_value;
  int64_t value = 0;
  DWORD type = 0, size = sizeof value;
  if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_QWORD || size != sizeof value) {
    return default_value;
  }
  return value;
}

bool RegWriteString(HKEY root, std::wstring_view sub_key, std::wstring_view name, std::wstring_view text) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  ScopedRegKey key = OpenForWrite(root, std::wstring(sub_key));
  if (!key) return false;
  if (name.empty() && text.empty()) return true;
  if (text.data() == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  const std::wstring value_name(name);
  const std::wstring value(text.substr(0, text.find(L'\0')));
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        bytes) == ERROR_SUCCESS;
}

bool RegWriteQword(HKEY root, std::wstring_view sub_key, std::wstring_view name, int64_t value) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  ScopedRegKey key = OpenForWrite(root, std::wstring(sub_key));
  if (!key) return false;
  const std::wstring value_name(name);
  // Windows is little-endian, so the value's own bytes are the stored form.
  return RegSetValueExW(key.get(), value_name.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value) == ERROR_SUCCESS;
}

bool RegQwordExists(std::wstring_view sub_key, std::wstring_view name) {
  const std::wstring key_path(sub_key), value_name(name);
  ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, kReadAccess, key.receive()) != ERROR_SUCCESS) {
    return false;
  }
  int64_t value = 0;
  DWORD type = 0, size = sizeof value;
  return RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                          &size) == ERROR_SUCCESS &&
         type == REG_QWORD;
}

bool RegDeleteValues(std::wstring_view sub_key, std::span<const std::wstring_view> names) {
  UserImpersonation as_user = ImpersonateIfUserHive(HKEY_CURRENT_USER);
  const std::wstring key_path(sub_key);
  ScopedRegKey key;
  const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, kDeleteValuesAccess, key.receive());
  if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND;
  bool all_deleted = true;
  for (std::wstring_view name : names) {
    const std::wstring value_name(name);
    const LSTATUS status = RegDeleteValueW(key.get(), value_name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) all_deleted = false;
  }
  return all_deleted;
}

namespace {

bool DeleteKeyTree(HKEY root, const std::wstring& path) {
  if (RegDeleteKeyExW(root, path.c_str(), KEY_WOW64_64KEY, 0) == ERROR_SUCCESS) return true;

  ScopedRegKey key;
  const LSTATUS opened = RegOpenKeyExW(root, path.c_str(), 0, kReadAccess, key.receive());
  if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND;

  const std::wstring prefix = (!path.empty() && path.back() == L'\\') ? path : path + L'\\';
  // Always take the first child: each deleted child moves the next to index 0.
  wchar_t child[kSubKeyNameChars];
  DWORD child_chars = kSubKeyNameChars;
  while (RegEnumKeyExW(key.get(), 0, child, &child_chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    if (!DeleteKeyTree(root, prefix + child)) break;
    child_chars = kSubKeyNameChars;
  }
  key.reset();
  return RegDeleteKeyExW(root, path.c_str(), KEY_WOW64_64KEY, 0) == ERROR_SUCCESS;
}

}  // namespace

bool RegDeleteKeyRecursive(HKEY root, std::wstring_view sub_key) {
  // An empty path names the root itself: never empty a whole hive.
  if (sub_key.empty()) return false;
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  return DeleteKeyTree(root, std::wstring(sub_key));
}
