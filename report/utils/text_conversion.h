// Conversions between the system's ANSI code page and UTF-16 for the
// library's Windows calls whose texts (registry values, profile values) are
// ANSI by nature.
#pragma once

#include <string>
#include <string_view>

namespace Trovel {

std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

}  // namespace Trovel
