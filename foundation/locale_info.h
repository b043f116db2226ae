// The user's language and region as ISO codes, reported with events and sent
// in the environment record.
#pragma once

#include <string>

// The ISO 3166 country code of the user's default locale, or "DEFAULT_VALUE".
std::wstring GetUserRegion();
// The ISO 639 language code, "-" and GetUserRegion ("zh-CN"); a part Windows
// does not give is "DEFAULT_VALUE".
std::wstring GetUserLocale();
