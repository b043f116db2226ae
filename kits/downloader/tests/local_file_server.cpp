/*
 * Starts a Python file server as a child process for downloader tests running under Wine, and
 * reports its address and the requests it served. The constructor converts paths between Windows
 * and Unix forms through Wine exports in kernel32, builds a command line from the options,
 * launches the script with its output sent to a file, and polls a port file for up to 30 seconds.
 * The server and this object share a temporary folder, where the server writes the port file and
 * the request log. The destructor stops the server by writing a stop file, then deletes the
 * folder.
 */
#include "kits/downloader/tests/local_file_server.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/scoped_handle.h"
#include "tests/support/process_runner.h"

namespace downloader_test {
namespace {

using UnixFileNameFunction = char* (*)(const wchar_t*);
using DosFileNameFunction = wchar_t* (*)(const char*);

// Looks up a kernel32 export by name and returns null when it is absent, so callers return an
// empty result.
template <typename Function>
Function WineFunction(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Converts a Unix path to a Windows path, copies the result and frees the returned buffer from the
// process heap.
std::wstring DosPath(const std::string& unix_path) {
  auto convert = WineFunction<DosFileNameFunction>("wine_get_dos_file_name");
  if (!convert) return {};
  wchar_t* converted = convert(unix_path.c_str());
  if (!converted) return {};
  std::wstring result(converted);
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

// Widens each byte on its own, so only ASCII text converts correctly; the trailing space separates
// it from the next argument.
std::wstring Quoted(const std::string& text) {
  return L"\"" + std::wstring(text.begin(), text.end()) + L"\" ";
}

}  // namespace

std::string UnixPath(const std::filesystem::path& path) {
  auto convert = WineFunction<UnixFileNameFunction>("wine_get_unix_file_name");
  if (!convert) return {};
  // The path is made absolute against the current directory before conversion.
  char* converted = convert(std::filesystem::absolute(path).c_str());
  if (!converted) return {};
  std::string result(converted);
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

LocalFileServer::LocalFileServer(const std::filesystem::path& root, const FileServerOptions& options)
    : folder_(test_support::MakeTempFolder(L"file-server")) {
  const std::wstring python = DosPath(DOWNLOADER_TEST_PYTHON);
  // Without a converted interpreter path no server is started and port_ is never set.
  if (python.empty()) return;
  std::wstring command = L"\"" + python + L"\" " + Quoted(DOWNLOADER_TEST_SERVER_SCRIPT) +
                         L"--root " + Quoted(UnixPath(root)) +
                         L"--port-file " + Quoted(UnixPath(folder_ / L"port")) +
                         L"--stop-file " + Quoted(UnixPath(folder_ / L"stop")) +
                         L"--log " + Quoted(UnixPath(folder_ / L"requests.log")) +
                         L"--max-seconds 400 ";
  if (options.ignore_ranges) command += L"--ignore-ranges ";
  if (options.no_length) command += L"--no-length ";
  // Zero or negative values add no flag, while stall_after uses >= 0, so a value of 0 still
  // enables stalling.
  if (options.fail_first > 0) command += L"--fail-first " + std::to_wstring(options.fail_first) + L" ";
  if (options.rate > 0) command += L"--rate " + std::to_wstring(options.rate) + L" ";
  if (options.stall_after >= 0) {
    command += L"--stall-after " + std::to_wstring(options.stall_after) + L" --stall-count " +
               std::to_wstring(options.stall_count) + L" ";
  }

  // Its output goes to a file: a server holding the test's own output pipe
  // would keep the test runner waiting.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  ScopedFileHandle output(CreateFileW((folder_ / L"server.out").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = output.get();
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify its command-line buffer, so it gets a mutable, null-terminated copy.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  // Passing TRUE lets the child inherit the output handle; if launching fails, the constructor
  // returns without a port.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return;
  }
  // A Linux program has no Windows handles worth keeping.
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);

  // If the port file is read before the number is written, extraction fails or yields 0, so the
  // loop sleeps 20 ms and retries.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream port_file(folder_ / L"port");
    int port = 0;
    if (port_file >> port && port > 0) {
      port_ = port;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LocalFileServer::~LocalFileServer() {
  // Either of these ends the server within a fraction of a second.
  std::ofstream(folder_ / L"stop") << "stop";
  // Errors from removing the folder are ignored so the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string LocalFileServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// Rereads the whole log on each call; each line must give six whitespace-separated fields, and
// lines that don't parse fully are skipped.
std::vector<ServedRequest> LocalFileServer::Requests() const {
  std::vector<ServedRequest> requests;
  std::ifstream log(folder_ / L"requests.log");
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    ServedRequest request;
    if (fields >> request.path >> request.status >> request.first >> request.last >> request.length >>
        request.client_port) {
      requests.push_back(request);
    }
  }
  return requests;
}

}  // namespace downloader_test
