#include "tests/support/ipc_peer.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/support/process_runner.h"

namespace test_support {
namespace {

// Child ends of the pipes must be inheritable only while one child starts,
// or a peer started meanwhile on another thread would hold them open.
std::mutex g_start_mutex;

bool StartsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

bool IsAnswer(std::string_view line, std::string_view) { return line == "ok" || StartsWith(line, "err "); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i / 2] = static_cast<char>(high << 4 | low);
  }
  return bytes;
}

IpcPeer::~IpcPeer() {
  if (process_ && !Quit(5000)) TerminateProcess(process_.get(), 1);
  input_.reset();
  if (reader_.joinable()) reader_.join();
}

bool IpcPeer::Start(const std::wstring& exe_name) {
  std::lock_guard start_lock(g_start_mutex);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ScopedKernelHandle child_input, child_output, child_error;
  if (!CreatePipe(child_input.receive(), input_.receive(), &inheritable, 0) ||
      !CreatePipe(output_.receive(), child_output.receive(), &inheritable, 0)) {
    return false;
  }
  SetHandleInformation(input_.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);
  HANDLE own_error = GetStdHandle(STD_ERROR_HANDLE);
  if (own_error && own_error != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), own_error, GetCurrentProcess(), child_error.receive(), 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input.get();
  startup.hStdOutput = child_output.get();
  startup.hStdError = child_error.get();
  std::wstring command_line = L"\"" + (ExeFolder() / exe_name).wstring() + L"\"";
  std::vector<wchar_t> mutable_line(command_line.begin(), command_line.end());
  mutable_line.push_back(L'\0');
  PROCESS_INFORMATION process{};
  const auto start = [&] {
    return CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process) != FALSE;
  };
  // Wine, loaded by many tests at once, now and then fails to start a
  // program at all: that is tried once more, and said.
  if (!start()) {
    std::fprintf(stderr, "ipc peer: the system could not start %ls (error %lu); trying once more\n",
                 exe_name.c_str(), GetLastError());
    if (!start()) {
      std::fprintf(stderr, "ipc peer: the second start failed too (error %lu)\n", GetLastError());
      return false;
    }
  }
  CloseHandle(process.hThread);
  process_.reset(process.hProcess);
  reader_ = std::thread([this] { ReadOutput(); });
  return true;
}

void IpcPeer::ReadOutput() {
  std::string pending;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(output_.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    pending.append(buffer, read);
    size_t start = 0;
    std::vector<std::string> complete;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = pending.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      complete.push_back(std::move(line));
    }
    pending.erase(0, start);
    if (complete.empty()) continue;
    {
      std::lock_guard lock(mutex_);
      for (auto& line : complete) lines_.push_back(std::move(line));
    }
    arrived_.notify_all();
  }
  {
    std::lock_guard lock(mutex_);
    output_closed_ = true;
  }
  arrived_.notify_all();
}

std::optional<std::string> IpcPeer::TakeLine(bool (*matches)(std::string_view, std::string_view),
                                             std::string_view pattern, DWORD timeout_ms) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (auto line = lines_.begin(); line != lines_.end(); ++line) {
      if (!matches(*line, pattern)) continue;
      std::string found = std::move(*line);
      lines_.erase(line);
      return found;
    }
    if (output_closed_) return std::nullopt;
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::optional<std::string> IpcPeer::Command(std::string_view line, DWORD timeout_ms) {
  if (!input_) return std::nullopt;
  std::string text(line);
  text += '\n';
  for (size_t written = 0; written < text.size();) {
    DWORD chunk = 0;
    if (!WriteFile(input_.get(), text.data() + written, static_cast<DWORD>(text.size() - written), &chunk,
                   nullptr)) {
      return std::nullopt;
    }
    written += chunk;
  }
  return TakeLine(IsAnswer, {}, timeout_ms);
}

bool IpcPeer::Run(std::string_view line, DWORD timeout_ms) { return Command(line, timeout_ms) == "ok"; }

std::optional<std::string> IpcPeer::WaitLine(std::string_view prefix, DWORD timeout_ms) {
  return TakeLine(StartsWith, prefix, timeout_ms);
}

std::optional<std::string> IpcPeer::WaitMessage(std::string_view channel, bool global, DWORD timeout_ms) {
  const std::string prefix = "msg " + std::string(channel) + " " + PeerNamespace(global) + " ";
  const auto line = WaitLine(prefix, timeout_ms);
  if (!line) return std::nullopt;
  return HexDecode(std::string_view(*line).substr(prefix.size()));
}

bool IpcPeer::Quit(DWORD timeout_ms) {
  if (!process_) return true;
  const bool answered = Run("quit", timeout_ms);
  input_.reset();
  const bool ended = WaitForSingleObject(process_.get(), timeout_ms) == WAIT_OBJECT_0;
  DWORD exit_code = 1;
  if (ended) GetExitCodeProcess(process_.get(), &exit_code);
  if (!ended) TerminateProcess(process_.get(), 1);
  if (reader_.joinable()) reader_.join();
  process_.reset();
  return answered && ended && exit_code == 0;
}

}  // namespace test_support
