// The mainboard maker's name as WMI's command-line tool reports it, kept once
// per process for the start-up report. The tool's runner is a parameter so
// tests can feed the tool's output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Returns every byte the command printed.
using CommandRunner = std::function<std::string(std::string_view command_line)>;

// Runs "wmic BaseBoard get Manufacturer" (by its full System32 path) and keeps
// its answer, decoded to UTF-8 (the tool writes UTF-16 or ANSI text), without
// the heading, line breaks and blanks; empty when the tool could not run or
// named nothing. Waits for the tool without a time limit.
void GetBaseBoardManufacturer(const CommandRunner& run);
void GetBaseBoardManufacturer();

// The text the last call kept.
std::string BaseBoardManufacturer();
