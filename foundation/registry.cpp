/*
 * Wraps the Win32 registry calls behind typed helpers that open a key, act on it and close it
 * through ScopedRegKey before returning. Each public call first calls ImpersonateIfUserHive, whose
 * result keeps the console user's identity for the rest of the call when the user-hive switch is
 * on and the root is HKEY_CURRENT_USER. Every access mask gets the view's flag through In. Writes
 * go through OpenForWrite, which creates missing keys, and deletions count an already missing key
 * or value as success.
 */
#include "foundation/registry.h"

#include <vector>

#include "foundation/scoped_handle.h"

namespace {

constexpr REGSAM kReadAccess = KEY_READ;
constexpr REGSAM kWriteAccess = KEY_WRITE;
// Creation asks for read, set-value and create-sub-key rights, so the key it returns can take
// values right away.
constexpr REGSAM kCreateAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM kDeleteValuesAccess = KEY_ALL_ACCESS;
// Longest sub-key name the recursive delete enumerates.
constexpr DWORD kSubKeyNameChars = 260;

// The access with the view's flag.
REGSAM In(RegView view, REGSAM access) { return access | static_cast<REGSAM>(view); }

// Only the two string types count as text; REG_MULTI_SZ or any other type makes a string read fall
// back to the default.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Opens for writing, creating the key (with its parents) when it is missing.
ScopedRegKey OpenForWrite(HKEY root, RegView view, const std::wstring& sub_key) {
  ScopedRegKey key;
  // The existing key is opened first; it is created only when that open fails.
  if (RegOpenKeyExW(root, sub_key.c_str(), 0, In(view, kWriteAccess), key.receive()) == ERROR_SUCCESS) return key;
  if (RegCreateKeyExW(root, sub_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, In(view, kCreateAccess), nullptr,
                      key.receive(), nullptr) == ERROR_SUCCESS) {
    return key;
  }
  // Another process may have created it in between.
  if (RegOpenKeyExW(root, sub_key.c_str(), 0, In(view, kWriteAccess), key.receive()) == ERROR_SUCCESS) return key;
  return {};
}

}  // namespace

UserImpersonation ImpersonateIfUserHive(HKEY root) {
  // With the switch off or any other root, the result is an empty holder that impersonates no one.
  if (!IsUserHiveSwitchOn() || root != HKEY_CURRENT_USER) return {};
  UserImpersonation impersonation = ImpersonateConsoleUser();
  // HKEY_CURRENT_USER is cached per process; drop it so it opens the
  // impersonated user's hive.
  RegDisablePredefinedCache();
  return impersonation;
}

std::wstring RegReadString(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name,
                           std::wstring_view default_value) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  const std::wstring key_path(sub_key), value_name(name);
  ScopedRegKey key;
  if (RegOpenKeyExW(root, key_path.c_str(), 0, In(view, kReadAccess), key.receive()) != ERROR_SUCCESS) {
    return std::wstring(default_value);
  }
  DWORD type = 0, size = 0;
  // The first query asks only for the type and byte size. Fewer than two bytes cannot hold even a
  // terminator, so it returns the default.
  if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      !IsText(type) || size < sizeof(wchar_t)) {
    return std::wstring(default_value);
  }
  // The buffer holds size / 2 units, so 10 bytes give 5 units. read_size is set again from the
  // buffer because the second query reports the bytes it actually wrote.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t), L'\0');
  DWORD read_size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                       &read_size) != ERROR_SUCCESS ||
      !IsText(type)) {
    return std::wstring(default_value);
  }
  if (read_size == 0) return {};
  // An odd byte count (7, say) or a last unit that is not NUL gives the default. Building the
  // result from data() then stops at the first NUL, so embedded NULs cut the text.
  if (read_size % sizeof(wchar_t) != 0 || buffer[read_size / sizeof(wchar_t) - 1] != L'\0') {
    return std::wstring(default_value);
  }
  return std::wstring(buffer.data());
}

int64_t RegReadQword(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name,
                     int64_t default_value) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  const std::wstring key_path(sub_key), value_name(name);
  ScopedRegKey key;
  if (RegOpenKeyExW(root, key_path.c_str(), 0, In(view, kReadAccess), key.receive()) != ERROR_SUCCESS) {
    return default_value;
  }
  int64_t value = 0;
  // size starts at 8: a REG_DWORD's 4 bytes or another type give the default, and a longer value
  // makes the query itself fail.
  DWORD type = 0, size = sizeof value;
  if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_QWORD || size != sizeof value) {
    return default_value;
  }
  return value;
}

namespace {

bool WriteText(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name, std::wstring_view text,
               DWORD type) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  ScopedRegKey key = OpenForWrite(root, view, std::wstring(sub_key));
  if (!key) return false;
  // An empty name with empty text only makes sure the key exists; no value is written.
  if (name.empty() && text.empty()) return true;
  // A default-constructed view has a null data pointer; it is refused with ERROR_INVALID_DATA left
  // for the caller, while a literal "" passes on.
  if (text.data() == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  const std::wstring value_name(name);
  // The text is cut at its first NUL, and the byte count includes one terminator, so "ab" writes 6
  // bytes.
  const std::wstring value(text.substr(0, text.find(L'\0')));
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), value_name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                        bytes) == ERROR_SUCCESS;
}

}  // namespace

bool RegWriteString(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name,
                    std::wstring_view text) {
  return WriteText(root, view, sub_key, name, text, REG_SZ);
}

bool RegWriteExpandString(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name,
                          std::wstring_view text) {
  return WriteText(root, view, sub_key, name, text, REG_EXPAND_SZ);
}

bool RegWriteQword(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name, int64_t value) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  ScopedRegKey key = OpenForWrite(root, view, std::wstring(sub_key));
  if (!key) return false;
  const std::wstring value_name(name);
  // Windows is little-endian, so the value's own bytes are the stored form.
  return RegSetValueExW(key.get(), value_name.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value) == ERROR_SUCCESS;
}

namespace {

// The type and size of a value, asked without a buffer; false when the key
// or the value is missing.
bool QueryValueKind(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name, DWORD& type,
                    DWORD& size) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  const std::wstring key_path(sub_key), value_name(name);
  ScopedRegKey key;
  if (RegOpenKeyExW(root, key_path.c_str(), 0, In(view, kReadAccess), key.receive()) != ERROR_SUCCESS) {
    return false;
  }
  return RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

}  // namespace

bool RegQwordExists(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name) {
  DWORD type = 0, size = 0;
  // A value typed REG_QWORD but larger than 8 bytes does not count.
  return QueryValueKind(root, view, sub_key, name, type, size) && type == REG_QWORD && size <= sizeof(int64_t);
}

bool RegValueExists(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name) {
  DWORD type = 0, size = 0;
  return QueryValueKind(root, view, sub_key, name, type, size);
}

bool RegDeleteValues(HKEY root, RegView view, std::wstring_view sub_key, std::span<const std::wstring_view> names) {
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  const std::wstring key_path(sub_key);
  ScopedRegKey key;
  const LSTATUS opened = RegOpenKeyExW(root, key_path.c_str(), 0, In(view, kDeleteValuesAccess), key.receive());
  // A missing key means no value is left to delete, so it answers true; any other open failure
  // answers false.
  if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND;
  bool all_deleted = true;
  for (std::wstring_view name : names) {
    const std::wstring value_name(name);
    const LSTATUS status = RegDeleteValueW(key.get(), value_name.c_str());
    // Missing values count as deleted. Other failures set the result to false, but the loop still
    // tries the remaining names.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) all_deleted = false;
  }
  return all_deleted;
}

namespace {

bool DeleteKeyTree(HKEY root, RegView view, const std::wstring& path) {
  // A key without children goes in one call, and the tree is walked only when that fails.
  if (RegDeleteKeyExW(root, path.c_str(), In(view, 0), 0) == ERROR_SUCCESS) return true;

  ScopedRegKey key;
  const LSTATUS opened = RegOpenKeyExW(root, path.c_str(), 0, In(view, kReadAccess), key.receive());
  // A path that is already gone counts as deleted.
  if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND;

  // Child paths are joined with one backslash: "Soft\App" with child "X" gives "Soft\App\X", and a
  // path already ending in a backslash gets none added.
  const std::wstring prefix = (!path.empty() && path.back() == L'\\') ? path : path + L'\\';
  // Always take the first child: each deleted child moves the next to index 0.
  wchar_t child[kSubKeyNameChars];
  DWORD child_chars = kSubKeyNameChars;
  while (RegEnumKeyExW(key.get(), 0, child, &child_chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    // The first child that cannot be deleted stops the walk. The key then still has children, so
    // the final delete fails and the call answers false.
    if (!DeleteKeyTree(root, view, prefix + child)) break;
    // RegEnumKeyExW overwrites the count with the name's length, so it is reset to the buffer size
    // before each round.
    child_chars = kSubKeyNameChars;
  }
  // The enumeration handle is closed before the key itself is deleted.
  key.reset();
  return RegDeleteKeyExW(root, path.c_str(), In(view, 0), 0) == ERROR_SUCCESS;
}

}  // namespace

bool RegDeleteKeyRecursive(HKEY root, RegView view, std::wstring_view sub_key) {
  // An empty path names the root itself: never empty a whole hive.
  if (sub_key.empty()) return false;
  UserImpersonation as_user = ImpersonateIfUserHive(root);
  return DeleteKeyTree(root, view, std::wstring(sub_key));
}
