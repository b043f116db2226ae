// The maker's services as the installer reaches them: the production and test
// host of each, the paths of its requests, and how long and how often the
// installer asks the update service. The registry switch "api_debug_mode"
// sends every request, to every service, to its test host. The support
// forum's pages, opened in the user's browser, have one host.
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

// A service's two hosts; ServiceUrl picks one.
struct ServiceHosts {
  std::string_view production;
  std::string_view test;
};

// Component update and downloader policy.
inline constexpr ServiceHosts kUpdateHosts{kProductionBaseUrl, kTestBaseUrl};
// The recall service (support-group settings).
inline constexpr ServiceHosts kRecallHosts{"https://pckro-recall.morvale.com", kTestBaseUrl};
// The app-detail service (name and icon of the app installed with the store).
inline constexpr ServiceHosts kAppDetailHosts{"https://pckro-api.morvale.com", kTestBaseUrl};
// The log-collection service that takes the diagnosis archives.
inline constexpr ServiceHosts kLogCollectionHosts{"https://pckro-log.morvale.com", kTestBaseUrl};

inline constexpr std::string_view kRecallPath = "/pckroopen/pckro_recall";
inline constexpr std::string_view kAppDetailPath = "/pc_kro_client/pckro_get_app_detail";
// The support forum's web pages.
inline constexpr std::string_view kSupportForumBaseUrl = "https://support.morvale.com";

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
// (nothing received for this long).
inline constexpr long kSelfUpdatePolicyTimeoutMs = 10000;
inline constexpr int kSelfUpdateWinHttpStepTimeoutMs = 5000;
inline constexpr long kSelfUpdateConnectTimeoutMs = 10000;
inline constexpr long kSelfUpdateDownloadStallMs = 30000;

// Tests of the installer against a service that never answers would each
// wait for minutes; while the test hosts are in use, this environment
// variable (milliseconds) may shorten every request's default waits.
inline constexpr wchar_t kTestHttpWaitVariable[] = L"PELLORA_TEST_HTTP_WAIT_MS";

}  // namespace update_service

// The address of `path` on the service's production host, or on its test
// host while the switch "api_debug_mode" is on.
std::string ServiceUrl(const update_service::ServiceHosts& hosts, std::string_view path);

// ServiceUrl of the update service.
std::string UpdateServiceUrl(std::string_view path);

// While "api_debug_mode" sends every request to the test hosts, takes
// update_service::kTestHttpWaitVariable as the default connect and stall
// limit of every request, when it is shorter than those; never lengthens them.
void ShortenHttpWaitsForTestHosts();
