// What the stub programs share: the folder they run from and the record of
// the arguments they were started with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace stub {

// The folder of the running program.
std::filesystem::path OwnFolder();

// The program's arguments as the command line carries them (the text after
// the program's own name and the blanks that follow it).
std::wstring ArgumentsText();

// Appends `line` and a line feed, in UTF-8, to `file`.
void AppendLine(const std::filesystem::path& file, const std::wstring& line);

// The lines in `file`; 0 when there is none.
size_t RecordedLineCount(const std::filesystem::path& file);

}  // namespace stub
