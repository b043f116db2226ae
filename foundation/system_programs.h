// Programs of Windows that the elevated installer starts. They are always
// started by their full path in the system folder, never looked up on the
// search path, where the installer's own folder (often Downloads) comes first.
#pragma once

#include <string>
#include <string_view>

inline constexpr wchar_t kWmicProgram[] = L"wbem\\wmic.exe";
inline constexpr wchar_t kRegsvr32Program[] = L"regsvr32.exe";

// The program's full path under the system folder (System32 for this 64-bit
// process); empty when the system folder cannot be found.
std::wstring SystemProgramPath(std::wstring_view relative_path);
