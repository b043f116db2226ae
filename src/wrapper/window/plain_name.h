// Texts from the install configuration that become file or folder names.
#pragma once

#include <string_view>

// Letters, digits, ".", "_" and "-" only, not empty and without "..": such a
// text names one entry inside a folder and cannot climb out of it.
bool IsPlainName(std::string_view text);
