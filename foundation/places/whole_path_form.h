// A path someone gave, made whole as Windows makes it: the full path (no
// ".", ".." or doubled separators, "/" read as "\", relative to the current
// folder where it is relative) with the long name of each part that exists
// ("C:\PROGRA~1\dl" becomes "C:\Program Files\dl"), and the parts below the
// last existing one as given. The names are looked up with the calling
// thread's rights: for a path a user gave, inside an ActingAsUser scope.
#pragma once

#include <string>
#include <string_view>

// Empty when the system cannot make the path whole (too long, or a name it
// refuses).
std::wstring WholePathForm(std::wstring_view path);
