// Every registry access of the installer: typed reads and writes of REG_SZ and
// REG_QWORD values with defaults, deletion of values and key trees. Each call
// names its root and its view; no helper throws or logs: reads fall back to
// the caller's default, writes and deletions answer false.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "foundation/user_impersonation.h"

// The view of the registry a call sees: the 64-bit one, where the product
// keeps its keys, or the one 32-bit programs see.
enum class RegView : REGSAM { k64 = KEY_WOW64_64KEY, k32 = KEY_WOW64_32KEY };

// Acts as the console user while the result lives, when the user-hive switch
// is on and `root` is HKEY_CURRENT_USER; otherwise an empty holder.
UserImpersonation ImpersonateIfUserHive(HKEY root);

// REG_SZ or REG_EXPAND_SZ (unexpanded) up to its first NUL. The default for a
// missing key or value, another type, or a value that is not a whole number of
// UTF-16 units ending in NUL; a value of zero bytes reads as "".
std::wstring RegReadString(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name,
                           std::wstring_view default_value);

// A REG_QWORD of exactly 8 bytes; any other type (REG_DWORD included) gives
// the default.
int64_t RegReadQword(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name, int64_t default_value);

// Opens or creates the key and writes REG_SZ. An empty name and text only
// create the key; an empty name with text writes the key's default value.
bool RegWriteString(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name, std::wstring_view text);
// The same as REG_EXPAND_SZ, for values that their reader expands.
bool RegWriteExpandString(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name,
                          std::wstring_view text);

bool RegWriteQword(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name, int64_t value);

// Whether the key holds a REG_QWORD of that name.
bool RegQwordExists(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name);
// Whether the key holds a value of that name, of any type and size.
bool RegValueExists(HKEY root, RegView view, std::wstring_view sub_key, std::wstring_view name);

// Deletes the values; values already missing count as deleted. True when the
// key is missing or every deletion succeeded.
bool RegDeleteValues(HKEY root, RegView view, std::wstring_view sub_key, std::span<const std::wstring_view> names);
inline bool RegDeleteValues(HKEY root, RegView view, std::wstring_view sub_key,
                            std::initializer_list<std::wstring_view> names) {
  return RegDeleteValues(root, view, sub_key, std::span(names.begin(), names.size()));
}

// Deletes the key with all its sub-keys, deepest first; true when it is gone
// (or was never there). What was deleted before a failure stays deleted. An
// empty sub-key (the root itself) is refused.
bool RegDeleteKeyRecursive(HKEY root, RegView view, std::wstring_view sub_key);
