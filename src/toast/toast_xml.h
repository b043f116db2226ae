// The document of the installer's toast: two lines of text on the legacy
// two-line template, shown for a long time with the default sound.
#pragma once

#include <string>
#include <string_view>

// The toast's XML; the texts are escaped, and characters that XML cannot
// carry are left out.
std::wstring BuildToastXml(std::wstring_view first_line, std::wstring_view second_line);
