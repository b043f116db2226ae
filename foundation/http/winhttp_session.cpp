/*
 * Runs one WinHTTP exchange. Request opens or reuses the session handle, applies the waits with
 * process defaults filled in, splits the URL into fixed host and path buffers, connects, opens a
 * request and makes up to kWinHttpAttempts sends on that one handle. A failed send falls back to
 * the user's Internet Explorer proxy settings through read_proxy_config. Once a response arrives,
 * ReadHeaders fills the status, charset and length, and ReadBody streams the body to body_sink or
 * into body while reporting progress. Unless raw, DecodeBody then converts the body into
 * response_text; errors pass through Record into last_error and attempt_error_.
 */
#include "foundation/http/winhttp_session.h"

#include <charconv>
#include <utility>
#include <vector>

#include "foundation/http/http_limits.h"
#include "foundation/http/regex_capture.h"

namespace {

// Strings that WinHTTP allocates for the caller.
struct GlobalStrings {
  // Null entries are allowed and skipped, so a struct whose fields may each be null can hand over
  // all of them; each non-null string is freed with GlobalFree on destruction.
  std::vector<LPWSTR> strings;
  ~GlobalStrings() {
    for (LPWSTR text : strings) {
      if (text) GlobalFree(text);
    }
  }
};

// Copies each non-null Internet Explorer string into config and leaves the others empty; when the
// query itself fails, config stays untouched and the GetLastError value is returned instead of 0.
DWORD ReadUserProxyConfig(WinHttpProxyConfig& config) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie_config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie_config)) return GetLastError();
  // Freed when the function returns, after the copies into std::wstring below.
  GlobalStrings owned{{ie_config.lpszAutoConfigUrl, ie_config.lpszProxy, ie_config.lpszProxyBypass}};
  if (ie_config.lpszAutoConfigUrl) config.auto_config_url = ie_config.lpszAutoConfigUrl;
  if (ie_config.lpszProxy) config.proxy = ie_config.lpszProxy;
  if (ie_config.lpszProxyBypass) config.proxy_bypass = ie_config.lpszProxyBypass;
  return 0;
}

// Uses WinHTTP's two-call pattern: the first call asks for the size in bytes and fails with
// ERROR_INSUFFICIENT_BUFFER, while any other error (an absent header, for one) returns empty with
// `error` set. On success the second call reports bytes without the terminator, so 40 bytes give a
// 21-character buffer that is trimmed to 20.
std::wstring QueryHeaderText(HINTERNET request, DWORD query, DWORD& error) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  error = GetLastError();
  if (error != ERROR_INSUFFICIENT_BUFFER) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    error = GetLastError();
    return {};
  }
  error = 0;
  text.resize(size / sizeof(wchar_t));
  return text;
}

// Gives the first capture, or empty when the pattern does not match or captures nothing, so
// callers cannot tell an empty capture from no match.
std::wstring FirstCapture(std::wstring_view pattern, std::wstring_view text) {
  std::vector<std::wstring> captures;
  if (!AtlRegexCapture(pattern, text, captures) || captures.empty()) return {};
  return captures.front();
}

// Any wait at or below zero is replaced: resolve and connect take connect_ms, send and receive
// take stall_ms. For example {0, 5000, -1, 30000} becomes {connect_ms, 5000, stall_ms, 30000}.
WinHttpTimeouts WithDefaults(WinHttpTimeouts waits) {
  const HttpWaitLimits defaults = DefaultHttpWaitLimits();
  for (int* connect_wait : {&waits.resolve_ms, &waits.connect_ms}) {
    if (*connect_wait <= 0) *connect_wait = defaults.connect_ms;
  }
  for (int* stall_wait : {&waits.send_ms, &waits.receive_ms}) {
    if (*stall_wait <= 0) *stall_wait = defaults.stall_ms;
  }
  return waits;
}

// Case-insensitive prefix test, so "UTF-8" and "utf-8x" match but "utf8" does not; only the
// charset side is lowered because kUtf8 is already lowercase.
bool StartsWithUtf8(std::wstring_view charset) {
  constexpr std::wstring_view kUtf8 = L"utf-8";
  if (charset.size() < kUtf8.size()) return false;
  for (size_t i = 0; i < kUtf8.size(); ++i) {
    if (towlower(charset[i]) != kUtf8[i]) return false;
  }
  return true;
}

}  // namespace

// read_proxy_config starts as the real registry reader and stays a public field, so it can be
// replaced before Request runs.
WinHttpSession::WinHttpSession(std::wstring url, ProgressCallback progress)
    : url(std::move(url)), progress(std::move(progress)), read_proxy_config(ReadUserProxyConfig) {}

std::wstring WinHttpSession::GetStatusCode() const { return status_text.empty() ? L"404" : status_text; }

// A content_length of 0 (no header, or an announced empty body) reports nothing, which also avoids
// dividing by zero; 250 of 1000 bytes reports 25.0.
void WinHttpSession::NotifyProgress(uint64_t received) {
  if (progress && content_length != 0) progress(static_cast<double>(received) * 100.0 / content_length);
}

// attempt_error_ is cleared at the start of each attempt, so it holds only the latest error of the
// current attempt, while last_error keeps errors across attempts.
void WinHttpSession::Record(DWORD error) {
  last_error = error;
  attempt_error_ = error;
}

void WinHttpSession::Request(bool raw, const wchar_t* verb) {
  // An empty URL fails with ERROR_PATH_NOT_FOUND before any handle is opened.
  if (url.empty()) {
    last_error = ERROR_PATH_NOT_FOUND;
    return;
  }
  if (!session_) {
    session_.reset(WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) {
      last_error = GetLastError();
      return;
    }
  }
  const WinHttpTimeouts waits = WithDefaults(timeouts);
  // The waits are set on the session on every call, so a change to `timeouts` between calls takes
  // effect.
  WinHttpSetTimeouts(session_.get(), waits.resolve_ms, waits.connect_ms, waits.send_ms, waits.receive_ms);

  // Buffers of 260 and 1300 wide characters: a host or path that does not fit makes
  // WinHttpCrackUrl fail, which ends the request below.
  wchar_t host[260] = {};
  wchar_t path[1300] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return;

  ScopedWinHttpHandle connection(WinHttpConnect(session_.get(), host, parts.nPort, 0));
  if (!connection) return;
  // https sets WINHTTP_FLAG_SECURE, so TLS runs on the port the URL gave, or the scheme's default.
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  // Certificates are verified by WinHTTP; no check is switched off.
  ScopedWinHttpHandle request(WinHttpOpenRequest(connection.get(), verb, path, nullptr, WINHTTP_NO_REFERER,
                                                 WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return;
  // The receive time-out also bounds the wait for the response itself (Wine
  // otherwise waits for it without limit).
  DWORD receive_ms = static_cast<DWORD>(waits.receive_ms);
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive_ms, sizeof receive_ms);

  // Added once: the attempts share the request handle, which keeps them.
  if (!extra_headers.empty() &&
      !WinHttpAddRequestHeaders(request.get(), extra_headers.c_str(), static_cast<DWORD>(-1L),
                                WINHTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON)) {
    last_error = GetLastError();
  }
  // Keeps a failure to add the headers, so it can still show in last_error when the attempt that
  // gets a response has no error of its own.
  const DWORD error_before_attempts = last_error;

  for (int attempt = 0; attempt < http_constants::kWinHttpAttempts; ++attempt) {
    attempt_error_ = 0;
    // WinHTTP announces the body's length itself, so a redirected request
    // that leaves the body behind does not announce it either.
    bool sent = WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                                   post_size, 0);
    if (!sent) {
      // Kept before the proxy fallback runs: when no user proxy applies, the
      // send's own error is the only one that tells why the request failed.
      Record(GetLastError());
      // True means the request was sent again through the auto-config proxy; false moves on to the
      // next attempt, which may now go through a named proxy set on the handle.
      if (!SendThroughUserProxy(request.get())) continue;
      attempt_error_ = 0;  // sent again through the proxy: the direct failure is behind it
    }
    // Writes post_size bytes from post_data, so post_size must not exceed post_data.size(); a
    // failed write is recorded but the response is still awaited.
    if (!post_data.empty()) {
      DWORD written = 0;
      if (!WinHttpWriteData(request.get(), post_data.data(), post_size, &written)) Record(GetLastError());
    }
    if (!WinHttpReceiveResponse(request.get(), nullptr)) {
      Record(GetLastError());
      continue;
    }
    // This attempt got a response: earlier attempts' errors no longer describe the request.
    last_error = attempt_error_ != 0 ? attempt_error_ : error_before_attempts;
    // Headers come first so content_length is known before ReadBody reports progress; decoding
    // needs the whole body, so it runs last.
    ReadHeaders(request.get());
    ReadBody(request.get());
    if (!raw) DecodeBody();
    break;
  }
}

// Has four outcomes. A reader error is recorded and gives false; an auto-config URL resolves a
// proxy by DHCP detection plus that script and sends again, true only when both setting it and
// sending succeed. A named proxy is only set for the next attempt and gives false; with neither,
// nothing changes and the result is false.
bool WinHttpSession::SendThroughUserProxy(HINTERNET request) {
  WinHttpProxyConfig config;
  if (const DWORD error = read_proxy_config(config); error != 0) {
    Record(error);
    return false;
  }
  if (!config.auto_config_url.empty()) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT | WINHTTP_AUTOPROXY_CONFIG_URL;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP;
    options.lpszAutoConfigUrl = config.auto_config_url.c_str();
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    if (!WinHttpGetProxyForUrl(session_.get(), url.c_str(), &options, &found)) {
      Record(GetLastError());
      return false;
    }
    // Frees the proxy strings WinHTTP allocated when the function returns, after the option is set
    // and the second send is made.
    GlobalStrings owned{{found.lpszProxy, found.lpszProxyBypass}};
    return WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &found, sizeof found) &&
           WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, post_size, 0);
  }
  if (!config.proxy.empty()) {
    // No second send now: the next attempt goes through this proxy.
    WINHTTP_PROXY_INFO named{};
    named.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    // Points into config's strings, which live until the function returns, past the
    // WinHttpSetOption call.
    named.lpszProxy = config.proxy.data();
    named.lpszProxyBypass = config.proxy_bypass.empty() ? nullptr : config.proxy_bypass.data();
    if (!WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &named, sizeof named)) Record(GetLastError());
  }
  return false;
}

// charset keeps its "utf-8" default when no charset= appears. content_length keeps its earlier
// value when the header is missing or its digits overflow uint64_t, because from_chars then fails;
// "Content-Length: 1048576" gives 1048576. Copying each wide character into a char works because
// the capture is ASCII digits only.
void WinHttpSession::ReadHeaders(HINTERNET request) {
  DWORD error = 0;
  raw_headers = QueryHeaderText(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, error);
  if (std::wstring found = FirstCapture(L"charset={[A-Za-z0-9\\-_]+}", raw_headers); !found.empty()) {
    charset = std::move(found);
  }
  if (const std::wstring digits = FirstCapture(L"Content-Length: {[0-9]+}", raw_headers); !digits.empty()) {
    const std::string narrow(digits.begin(), digits.end());
    uint64_t length = 0;
    if (std::from_chars(narrow.data(), narrow.data() + narrow.size(), length).ec == std::errc()) {
      content_length = length;
    }
  }
  // The status as text, such as "200"; left empty on failure, so GetStatusCode then reports "404".
  status_text = QueryHeaderText(request, WINHTTP_QUERY_STATUS_CODE, error);
}

// Reads until WinHTTP reports 0 bytes available or a call fails. Progress is reported before each
// read with the bytes so far and once at the end: with content_length 1000 and chunks of 400 and
// 600 it reports 0, 40 and 100. body_size also counts bytes handed to a sink, except the chunk a
// sink refused.
void WinHttpSession::ReadBody(HINTERNET request) {
  body.clear();
  if (!body_sink) body.reserve(http_constants::kWinHttpInitialBodyCapacity);
  uint64_t received = 0;
  std::vector<char> scratch;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      Record(GetLastError());
      break;
    }
    if (available == 0) break;
    NotifyProgress(received);
    // One buffer is reused and resized to each chunk, so no chunk is split across reads.
    scratch.resize(available);
    DWORD read = 0;
    if (!WinHttpReadData(request, scratch.data(), available, &read)) {
      Record(GetLastError());
      break;
    }
    if (body_sink) {
      if (!body_sink(scratch.data(), read)) break;
    } else {
      body.append(scratch.data(), read);
    }
    received += read;
  }
  NotifyProgress(received);
  body_size = received;
}

// Picks UTF-8 when the charset starts with "utf-8", else the system ANSI code page with
// MB_PRECOMPOSED, since CP_UTF8 accepts only flags 0 or MB_ERR_INVALID_CHARS. A failed conversion
// is retried as ANSI, which for a non-UTF-8 charset repeats the same call. When both fail,
// response_text keeps its old value. Because the text ends at the first NUL, the bytes "ab\0cd"
// decode to "ab".
void WinHttpSession::DecodeBody() {
  const bool utf8 = StartsWithUtf8(charset);
  // The terminating zero is converted too; the text ends at the first NUL.
  const auto convert = [this](UINT code_page, DWORD flags) {
    const int length = static_cast<int>(body.size() + 1);
    const int chars = MultiByteToWideChar(code_page, flags, body.c_str(), length, nullptr, 0);
    if (chars <= 0) return false;
    std::wstring text(chars, L'\0');
    MultiByteToWideChar(code_page, flags, body.c_str(), length, text.data(), chars);
    response_text.assign(text.c_str());
    return true;
  };
  if (convert(utf8 ? CP_UTF8 : CP_ACP, utf8 ? 0 : MB_PRECOMPOSED)) return;
  convert(CP_ACP, MB_PRECOMPOSED);
}
