// The program's icon as an .ico file, for what Windows can only show from a
// picture on disk (the toast registration's "IconUri").
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "foundation/places/held_folder.h"

// The bytes of an .ico file with every image of the module's icon group
// resource; nothing when the group or one of its images is missing or
// malformed.
std::optional<std::string> IconFileBytes(HMODULE module, WORD icon_group_id);

// Writes `bytes` as a new file `name` in the held folder and returns its path
// (without the "\\?\" prefix), or empty. Whatever stood under that name (a
// file, a hard link or a link another program put there) is removed first
// and never written through; when the name cannot be made anew, nothing is
// written.
std::wstring WriteNewFile(const HeldFolder& folder, std::wstring_view name, const std::string& bytes);
