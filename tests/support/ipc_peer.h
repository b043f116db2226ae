// Drives ipcpeer.exe, the stand-alone transport peer, from a test: starts it
// with piped standard streams, sends its line commands and waits for the
// lines it prints. A test that uses it calls pellora_use_ipc_peer(<target>)
// so the peer sits beside the test executable.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/scoped_handle.h"

namespace test_support {

class IpcPeer {
 public:
  static constexpr DWORD kDefaultTimeoutMs = 15000;

  IpcPeer() = default;
  ~IpcPeer();
  IpcPeer(const IpcPeer&) = delete;
  IpcPeer& operator=(const IpcPeer&) = delete;

  // Starts ipcpeer.exe, or a copy of it under another name (to stand for a
  // program found by its process name), from the test executable's folder;
  // its standard error goes to the test's.
  bool Start(const std::wstring& exe_name = L"ipcpeer.exe");

  // Sends one command and returns its answer ("ok" or "err <reason>"), or
  // nothing when none came in time.
  std::optional<std::string> Command(std::string_view line, DWORD timeout_ms = kDefaultTimeoutMs);
  // True when the command answered "ok".
  bool Run(std::string_view line, DWORD timeout_ms = kDefaultTimeoutMs);

  // Takes the first printed line that starts with `prefix`, waiting for it;
  // other lines stay queued for later waits.
  std::optional<std::string> WaitLine(std::string_view prefix, DWORD timeout_ms = kDefaultTimeoutMs);
  // The bytes of the next message received on (channel, namespace).
  std::optional<std::string> WaitMessage(std::string_view channel, bool global,
                                         DWORD timeout_ms = kDefaultTimeoutMs);

  // Sends "quit" and waits for the peer to end; true when it ended cleanly.
  bool Quit(DWORD timeout_ms = kDefaultTimeoutMs);

 private:
  void ReadOutput();
  std::optional<std::string> TakeLine(bool (*matches)(std::string_view, std::string_view), std::string_view pattern,
                                      DWORD timeout_ms);

  ScopedKernelHandle process_;
  ScopedKernelHandle input_;
  ScopedKernelHandle output_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  bool output_closed_ = false;
};

// Namespace word of the peer's commands.
inline const char* PeerNamespace(bool global) { return global ? "global" : "local"; }

// The bytes of an even-length hexadecimal text; nothing for a malformed one.
std::optional<std::string> HexDecode(std::string_view hex);

}  // namespace test_support
