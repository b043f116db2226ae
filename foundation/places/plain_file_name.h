// Whether a text from outside the installer (the registry, a server's answer,
// the install configuration) may become one name inside a folder: such a name
// can neither climb out of the folder nor name a device or another entry.
#pragma once

#include <string_view>

// Not empty, not "." or "..", no characters Windows forbids in names (control
// characters, <>:"/\|?*), no trailing dot or blank (Windows drops them, so the
// name would mean another one), and not a device name with or without an
// extension: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also
// with the superscript digits one to three), in any case, blanks before the
// extension ignored.
bool IsPlainFileName(std::wstring_view name);
