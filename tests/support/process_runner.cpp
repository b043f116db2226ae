#include "tests/support/process_runner.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace test_support {
namespace {

// The current environment block with `overrides` applied, as CreateProcessW
// takes it (sorted is not required for a child's own block).
std::wstring BuildEnvironment(const std::map<std::wstring, std::wstring>& overrides) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    std::wstring line(entry);
    const size_t equals = line.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    variables[line.substr(0, equals)] = line.substr(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : overrides) variables[name] = value;
  std::wstring result;
  for (const auto& [name, value] : variables) result += name + L"=" + value + L'\0';
  result += L'\0';
  return result;
}

}  // namespace

ChildResult RunChild(const std::wstring& command_line, const std::map<std::wstring, std::wstring>& environment,
                     DWORD timeout_ms) {
  ChildResult result;
  std::vector<wchar_t> mutable_line(command_line.begin(), command_line.end());
  mutable_line.push_back(L'\0');
  std::wstring env_block = BuildEnvironment(environment);
  // The child and whatever it starts get the null device as standard
  // streams: under Wine they would otherwise share the test runner's output
  // pipe, and a grandchild that lingers would keep the runner waiting.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device;
  startup.hStdOutput = null_device;
  startup.hStdError = null_device;
  PROCESS_INFORMATION process{};
  const auto start = [&] {
    return CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          env_block.data(), nullptr, &startup, &process);
  };
  BOOL created = start();
  if (!created) {
    // Wine, loaded by many tests at once, now and then fails to start a
    // program at all: that is tried once more, and said.
    std::fprintf(stderr, "test child: the system could not start it (error %lu); trying once more\n",
                 GetLastError());
    created = start();
  }
  if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
  if (!created) return result;
  result.started = true;
  CloseHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0) {
    result.finished = true;
    GetExitCodeProcess(process.hProcess, &result.exit_code);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hProcess);
  return result;
}

std::filesystem::path ExeFolder() {
  wchar_t buffer[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  return std::filesystem::path(buffer).parent_path();
}

std::filesystem::path MakeTempFolder(const std::wstring& prefix) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  static int counter = 0;
  std::filesystem::path folder = std::filesystem::path(temp) /
      (prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"-" +
       std::to_wstring(GetTickCount64()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace test_support
