// Self-update at start-up: asks the downloader-policy service whether a newer
// installer should run instead, downloads it into a folder on a local fixed
// drive that only administrators can write, and starts it with this run's
// options and disable-self-update "1". Every exchange is bounded in time, and
// a failure anywhere leaves this installer in charge without touching the
// run's result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/http/curl_http.h"
#include "foundation/http/winhttp_session.h"

struct DownloaderPolicy {
  int32_t need_update = 0;  // 1 asks for the newer installer
  int32_t policy_id = 0;
  int32_t supply_id = 0;
  std::string download_url;
};

// Every member required; the three numbers may also be booleans.
void from_json(const nlohmann::json& json, DownloaderPolicy& policy);

// The download address of the last accepted answer; empty until then.
extern std::string SelfUpdateDownloadUrl;
// Where Update puts the newer installer.
extern std::wstring SelfUpdateInstallerPath;

// How long each exchange may take.
struct SelfUpdateLimits {
  CurlLimits policy_request;
  WinHttpTimeouts policy_fallback;
  CurlLimits download;
  WinHttpTimeouts download_fallback;
};
SelfUpdateLimits DefaultSelfUpdateLimits();

// The request text: "env_info", "report_data" (this run's install JSON) and
// "version" (the configured version). No value when it cannot be written
// (text that is not UTF-8); that means no update.
std::optional<std::string> BuildSelfUpdateRequest();

// True when the service answered "SUCCESS" with need_update 1; keeps the
// answer's download_url.
bool IsNeedSelfUpdate();
bool IsNeedSelfUpdate(const std::string& url, const SelfUpdateLimits& limits);

// Downloads SelfUpdateDownloadUrl to "pellora_installer_<0-9999>.exe" in the
// folder "self-update" that TakeProgramWorkFolder takes (below the product's
// temporary folder, or the system's when the user's is not on a local fixed
// drive), with libcurl, then WinHTTP. The folder is for administrators only,
// and it and the file are held open, so no one else can replace the file,
// until LaunchUpdatedInstaller has started it. Only an https address is
// fetched: the file is started without any other check.
bool Update();
bool Update(const SelfUpdateLimits& limits);

// Starts the downloaded installer, without waiting, and lets go of it: the
// process is created suspended and let run only once it is found running the
// held file itself.
bool LaunchUpdatedInstaller();

// The parameters for the newer installer: the arguments of `command_line`
// after the program, each as this run read it, then --disable-self-update
// "1" (the later value of an option wins).
std::wstring UpdatedInstallerParameters(std::wstring_view command_line);
