// Runs a console program hidden and returns what it printed on its standard
// output and error, for probes that read a system tool's answer.
#pragma once

#include <string>
#include <string_view>

// `command_line` is UTF-8. Waits for the program without a time limit and
// returns the bytes it wrote (a chunk read from the pipe is kept only up to its
// first NUL byte); empty when the program cannot be started. The exit code is
// not read.
std::string RunCommandCaptureOutput(std::string_view command_line);
// The same, keeping every byte: for programs that may write UTF-16, which
// holds a NUL byte in nearly every character.
std::string RunCommandCaptureBytes(std::string_view command_line);

// A system tool's output as UTF-8. Tools such as wmic write UTF-16LE behind a
// byte-order mark into a file or pipe (Wine's always, Windows' depending on
// the redirection), else text in the ANSI code page. A last odd byte of
// UTF-16 is dropped.
std::string ConsoleOutputToUtf8(std::string_view bytes);
