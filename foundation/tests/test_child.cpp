// A second process for the foundation tests: exits with a chosen code, waits
// for the test to release it, tests a named mutex from outside, or prints a
// chosen amount of output.
//   test_child exit <code>
//   test_child wait <event name> <code>     exits when the event is set (60 s at most)
//   test_child mutex <name> <global 0|1>    exits 1 when the mutex existed, 0 when it created it
//   test_child print <stdout bytes> <stderr bytes>
//   test_child print-nul                    writes "abc", a NUL byte and "def" at once
//   test_child set-event <handle value>     sets the event an inherited handle of that value names;
//                                           prints "set" or "not inherited"
//   test_child token                        exits with its token's integrity level (its last
//                                           sub-authority) plus 1 when its Administrators
//                                           group is enabled, 2 when it is for deny only
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "foundation/named_mutex.h"
#include "foundation/text_encoding.h"

namespace {

constexpr DWORD kLongestWaitMs = 60000;

void WriteAll(HANDLE output, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Bytes that show where a piece went missing: "0123456789" repeated.
std::string Pattern(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('0' + i % 10);
  return bytes;
}

// The integrity level's last sub-authority plus the Administrators group's
// bits, as the "token" mode reports them.
int TokenReport() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 102;
  int report = 0;
  BYTE buffer[4096];
  DWORD size = 0;
  if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
    const PSID level = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    report = static_cast<int>(*GetSidSubAuthority(level, *GetSidSubAuthorityCount(level) - 1));
  }
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof administrators;
  if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size) &&
      GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size)) {
    const auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer);
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
      if (!EqualSid(groups->Groups[i].Sid, administrators)) continue;
      if (groups->Groups[i].Attributes & SE_GROUP_ENABLED) report |= 1;
      if (groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) report |= 2;
    }
  }
  CloseHandle(token);
  return report;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  const std::wstring mode = argv[1];
  if (mode == L"exit" && argc == 3) return _wtoi(argv[2]);
  if (mode == L"wait" && argc == 4) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
    if (!event) return 101;
    WaitForSingleObject(event, kLongestWaitMs);
    CloseHandle(event);
    return _wtoi(argv[3]);
  }
  if (mode == L"mutex" && argc == 4) {
    return CheckOrCreateNamedMutex(WideToUtf8(argv[2]), _wtoi(argv[3]) != 0) ? 1 : 0;
  }
  if (mode == L"print" && argc == 4) {
    WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), Pattern(static_cast<size_t>(_wtoi(argv[2]))));
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), std::string(static_cast<size_t>(_wtoi(argv[3])), 'E'));
    return 0;
  }
  if (mode == L"print-nul") {
    WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), std::string("abc\0def", 7));
    return 0;
  }
  if (mode == L"set-event" && argc == 3) {
    const auto handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_wtoi64(argv[2])));
    WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), SetEvent(handle) ? "set" : "not inherited");
    return 0;
  }
  if (mode == L"token") return TokenReport();
  return 100;
}
