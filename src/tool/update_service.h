// The maker's update service as the installer reaches it: the production and
// test hosts, the paths of its component-update and downloader-policy
// requests, and how long and how often the installer asks. The registry
// switch "api_debug_mode" sends every request to the test host.
#pragma once

#include <string>
#include <string_view>

namespace update_service {

inline constexpr std::string_view kProductionBaseUrl = "https://pckro-api.morvale.com";
// The test host: the local test services listen here (tests/services,
// fixture "product_services", which is given the same port). The port is
// fixed because the installer cannot be told another one; it lies below the
// system's ephemeral ports.
inline constexpr std::string_view kTestBaseUrl = "https://127.0.0.1:29443";

inline constexpr std::string_view kClientUpdatePath = "/v3/pckro_client_update";
inline constexpr std::string_view kDownloaderPolicyPath = "/cb_gju/pckro_get_downloader_policy";

// The component-update request: libcurl calls and the pause after each
// failed one, before the one WinHTTP call.
inline constexpr int kClientUpdateAttempts = 15;
inline constexpr int kClientUpdatePauseMs = 2000;

// The self-update runs before any window shows, so a silent service may hold
// it only this long per exchange: the policy request over libcurl as a whole,
// each WinHTTP step (resolve, connect, send, each wait for data; the client
// makes up to three send attempts), and the download's connect and stall
// (fewer than one byte a second for this long).
inline constexpr long kSelfUpdatePolicyTimeoutMs = 10000;
inline constexpr int kSelfUpdateWinHttpStepTimeoutMs = 5000;
inline constexpr long kSelfUpdateConnectTimeoutMs = 10000;
inline constexpr long kSelfUpdateDownloadStallSeconds = 30;

}  // namespace update_service

// The address of `path` on the production host, or on the test host while
// the switch "api_debug_mode" is on.
std::string UpdateServiceUrl(std::string_view path);
