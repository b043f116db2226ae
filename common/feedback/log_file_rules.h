// Which files and folders the diagnosis collects: the log-file name rule and
// the rule for the engine's version folders.
#pragma once

#include <string_view>

// The UTF-8 file name ends with ".log" or ".xlog", or begins with "logcatd",
// "tombstone" or "context_menu"; compared byte for byte (case matters).
bool IsDiagnosisLogFile(std::string_view name);

// Four runs of ASCII digits joined by dots, nothing else ("5.2.0.18").
bool IsVersionFolderName(std::string_view name);
