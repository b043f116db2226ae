// Starts a program under test as a child process and waits for it: used by
// tests that need a second process (logs of two runs, named objects, IPC).
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace test_support {

struct ChildResult {
  bool started = false;
  bool finished = false;  // false when the wait timed out (the child is killed)
  DWORD exit_code = 0;
};

// Runs `command_line` with the given environment variables added or replaced
// and waits at most `timeout_ms`.
ChildResult RunChild(const std::wstring& command_line,
                     const std::map<std::wstring, std::wstring>& environment = {},
                     DWORD timeout_ms = 60000);

// The folder of the running test executable.
std::filesystem::path ExeFolder();

// A fresh empty folder under the system temporary folder.
std::filesystem::path MakeTempFolder(const std::wstring& prefix);

std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace test_support
