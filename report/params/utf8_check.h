// Every parameter value of an event must be valid UTF-8 before it is packed
// and stored. A value that is not is taken as text in the system's ANSI
// code page (what older callers hand over) and converted.
#pragma once

#include <string>
#include <string_view>

namespace Trovel {

inline constexpr char kInvalidUtf8Text[] = "Invalid UTF-8 String";

// UTF-8 as the collection service reads it: a zero byte is a character, the
// lead bytes C0 and C1 are accepted, encoded surrogates are not, nor is a
// sequence cut by the end of the text.
bool IsValidUtf8(std::string_view text);

// The value itself when it is empty or valid; otherwise its bytes read in
// the system's ANSI code page, converted to UTF-8 and taken up to the first
// zero byte; kInvalidUtf8Text when that gives nothing valid.
std::string CheckUtf8(const std::string& value);

// The same with the given code page in place of the system's.
std::string CheckUtf8InCodePage(const std::string& value, unsigned code_page);

}  // namespace Trovel
