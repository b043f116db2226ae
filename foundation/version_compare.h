// Comparison of dotted version numbers ("3.0.91.0") part by part as numbers,
// the splitter it uses, and the form a version must have to name a folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The parts between separators, empty parts kept ("a..b" gives "a", "", "b");
// an empty text gives no parts.
std::vector<std::wstring> SplitString(std::wstring_view text, std::wstring_view separator);

// 1 when a is newer, -1 when older, 0 when no part of a decides. Parts are
// compared as unsigned numbers; a part that is not a number (or is missing in
// b) loses against one that is. Only as many parts as a has are compared, so
// "3.0" equals "3.0.1.0".
int CompareVersion(std::wstring_view a, std::wstring_view b);

// One to four groups of the digits 0-9 separated by dots ("3.0.91.0"): the
// only version text that may become a folder's name.
bool IsPlainVersion(std::wstring_view text);
