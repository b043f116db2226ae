// What the installer's HTTP clients send and how long they wait, in one
// place: the business header of the maker's services, the WinHTTP client's
// user agent, attempts and time-outs.
#pragma once

#include <cstddef>
#include <string_view>

namespace http_constants {

// Every JSON request to the maker's services names the business it belongs to.
inline constexpr std::string_view kBusinessIdHeader = "Ziv-Access-Businessid";
// The value the update and downloader-policy services expect; callers of
// other services pass their own.
inline constexpr std::string_view kDefaultBusinessId = "cb_gju";

// libcurl follows at most this many redirects.
inline constexpr long kMaxRedirects = 30;
// Only web addresses are fetched, also after a redirect.
inline constexpr const char* kAllowedProtocols = "http,https";

// Downloads read and write in large pieces: with libcurl's default of 16 KiB,
// the per-call cost under Wine cut a local download to a third.
inline constexpr long kCurlDownloadReadBytes = 512 * 1024;
inline constexpr size_t kDownloadFileBufferBytes = 1024 * 1024;

// What every request of either client waits at most unless its caller gives
// its own limits: for its connection (name, TCP and TLS), then for each
// sign of progress (a byte sent or received), so an answer that keeps moving,
// however slowly, is never cut and one that stops ends the request.
inline constexpr int kConnectTimeoutMs = 30000;
inline constexpr int kStallTimeoutMs = 30000;

inline constexpr const wchar_t* kWinHttpUserAgent = L"pellora_install";
inline constexpr int kWinHttpAttempts = 3;
// First capacity of a WinHTTP text answer's buffer; it doubles as needed.
inline constexpr size_t kWinHttpInitialBodyCapacity = 10240;

}  // namespace http_constants
