// The rule for names of archive entries: an entry may only name something
// below the folder it is extracted into (or, when an archive is made, below
// the archive's root). The plug-in passes names through unchecked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace archive {

// The entry's path below the root, with "\" separators and without empty or
// "." components; nullopt when the name is absolute (leading "\" or "/",
// which covers UNC and device paths), carries a drive or a stream (any ":"),
// has a component made only of dots and blanks other than "." (such as ".."),
// holds a control character, or names nothing at all.
std::optional<std::wstring> SafeEntryPath(std::wstring_view name);

}  // namespace archive
