// Runs a probe in a process of its own, for tests whose probe behaves by the
// name of the running program:
//   probe_runner security <product name>
// asks for the security-software number as the store would, waits (at most
// 30 s) until the detection it started has stored its number, and prints
// "first=<the answer of the first call> stored=<the stored number>".
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/probes/security_software.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/scoped_handle.h"

namespace {

constexpr DWORD kLongestWaitMs = 30000;

int RunSecurity(const std::wstring& product_name) {
  MultiInst::Instance().Init(product_name);
  const std::wstring key = MultiInst::Instance().product_key();
  ScopedRegKey watched;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_NOTIFY | KEY_WOW64_64KEY, watched.receive()) !=
      ERROR_SUCCESS) {
    return 2;
  }
  ScopedKernelHandle changed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (RegNotifyChangeKeyValue(watched.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed.get(), TRUE) != ERROR_SUCCESS) {
    return 3;
  }
  const int first = GetSecuritySoftwareType();
  if (WaitForSingleObject(changed.get(), kLongestWaitMs) != WAIT_OBJECT_0) return 4;
  const int64_t stored = RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, key, L"SecuritySoftwareType", -1);
  std::printf("first=%d stored=%lld", first, static_cast<long long>(stored));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"security") return RunSecurity(argv[2]);
  return 100;
}
