// Conversions between the library's texts and the UTF-16 texts of the
// Windows calls it makes: UTF-8 for its own texts (paths, profile values,
// log lines), the system's ANSI code page for texts that are ANSI by nature
// (registry values, the device identifier's profile).
#pragma once

#include <string>
#include <string_view>

namespace Trovel {

// Whole strings; empty input or a failed conversion gives empty output.
std::wstring ToWide(std::string_view text, unsigned code_page);
std::string FromWide(std::wstring_view text, unsigned code_page);

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

}  // namespace Trovel
