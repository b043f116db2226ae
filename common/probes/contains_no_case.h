// Substring search that ignores the letter case of A to Z only, as the C
// library's tolower does in the "C" locale: used to recognise program and
// vendor names.
#pragma once

#include <string_view>

// An empty part occurs in every text; a part longer than the text in none.
bool ContainsNoCase(std::wstring_view text, std::wstring_view part);
bool ContainsNoCase(std::string_view text, std::string_view part);
