// Helper process of the HTTP tests, for what only a fresh process shows.
//   http_test_child env          0 when neither this process nor a program
//                                it starts sees "http_proxy" or "https_proxy"
//   http_test_child first-count  10 * the first report number + the second
#include <windows.h>

#include <cstdlib>
#include <string>

#include "foundation/http/cgi_monitor.h"
#include "foundation/http/curl_http.h"

namespace {

bool Defined(const wchar_t* name) {
  return GetEnvironmentVariableW(name, nullptr, 0) != 0 || _wgetenv(name) != nullptr;
}

DWORD RunAndWait(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 100;
  }
  WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 101;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"env") {
    // Links the HTTP operations, whose static initialisation is under test.
    volatile auto operation = &CurlPostJson;
    (void)operation;
    for (const wchar_t* name : {L"http_proxy", L"https_proxy", L"HTTP_PROXY", L"HTTPS_PROXY"}) {
      if (Defined(name)) return 1;
    }
    // What a program started by this one inherits.
    return static_cast<int>(
        RunAndWait(L"cmd.exe /c if defined http_proxy (exit 2) else if defined https_proxy (exit 3) else (exit 0)"));
  }
  if (mode == L"first-count") {
    CgiMonitor first("http://127.0.0.1/first");
    CgiMonitor second("http://127.0.0.1/second", "body");
    return std::stoi(first.SuccessParams()["count"]) * 10 + std::stoi(second.FailureParams({})["count"]);
  }
  return 99;
}
