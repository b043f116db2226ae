// One WinHTTP request: the installer's second HTTP client, which unlike
// libcurl follows the system's and Internet Explorer's proxy settings. The
// object is made, runs `Request` once, is read and destroyed; it makes up to
// three send attempts on one request handle and, when a send fails, switches
// to the user's proxy configuration. Server certificates are verified.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/http/http_constants.h"
#include "foundation/scoped_handle.h"

struct WinHttpHandleTraits {
  using Handle = HINTERNET;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { WinHttpCloseHandle(h); }
};
using ScopedWinHttpHandle = ScopedHandle<WinHttpHandleTraits>;

// WinHTTP's four waits. A value of 0 takes the process's default
// (DefaultHttpWaitLimits: the connect limit for resolve and connect, the
// stall limit for send and receive), so no wait is without end. The receive
// limit bounds the wait for the response and each wait for more of its body.
struct WinHttpTimeouts {
  int resolve_ms = 0;
  int connect_ms = 0;
  int send_ms = 0;
  int receive_ms = 0;
};

// The current user's Internet Explorer proxy settings that the fallback uses.
struct WinHttpProxyConfig {
  std::wstring auto_config_url;
  std::wstring proxy;
  std::wstring proxy_bypass;
};

class WinHttpSession {
 public:
  using ProgressCallback = std::function<void(double percent)>;
  // Takes the body as it arrives instead of `body`; false stops reading.
  using BodySink = std::function<bool(const char* data, size_t size)>;
  // Fills the configuration and returns 0, or returns the Windows error.
  using ProxyConfigReader = std::function<DWORD(WinHttpProxyConfig& config)>;

  WinHttpSession(std::wstring url, ProgressCallback progress);
  WinHttpSession(const WinHttpSession&) = delete;
  WinHttpSession& operator=(const WinHttpSession&) = delete;

  // Performs the whole exchange with `verb` ("GET" or "POST"); raw keeps the
  // body as bytes only, else it is also decoded into `response_text`.
  void Request(bool raw, const wchar_t* verb);
  // `status_text`, or "404" when no response was read.
  std::wstring GetStatusCode() const;
  // Reports received * 100 / `content_length` when both a callback and a length exist.
  void NotifyProgress(uint64_t received);

  // Request.
  std::wstring url;
  std::wstring user_agent = http_constants::kWinHttpUserAgent;
  WinHttpTimeouts timeouts;
  // Header lines, each ended by "\r\n"; added once to the request.
  std::wstring extra_headers;
  std::string post_data;
  DWORD post_size = 0;
  ProgressCallback progress;
  BodySink body_sink;
  ProxyConfigReader read_proxy_config;

  // Response.
  std::wstring status_text;
  std::wstring raw_headers;
  std::wstring charset = L"utf-8";
  uint64_t content_length = 0;
  std::string body;
  uint64_t body_size = 0;
  std::wstring response_text;
  // The most recent error of the request (a failed send included); an
  // earlier attempt's error is forgotten once a later attempt gets a response.
  DWORD last_error = 0;

 private:
  void Record(DWORD error);
  bool SendThroughUserProxy(HINTERNET request);
  void ReadHeaders(HINTERNET request);
  void ReadBody(HINTERNET request);
  void DecodeBody();

  ScopedWinHttpHandle session_;
  DWORD attempt_error_ = 0;
};
