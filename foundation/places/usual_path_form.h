// The usual form of a final path: "\\?\C:\x" becomes "C:\x" when it has a
// drive letter and is short enough for every API, since programs and
// libraries that take paths apart (the standard library's file system among
// them) expect that form. It names the same file: a final path holds no link
// and nothing the system would rewrite (trailing dots or blanks, device
// names). Any other path is returned as it is.
#pragma once

#include <string>
#include <string_view>

std::wstring UsualPathForm(std::wstring_view final_path);
