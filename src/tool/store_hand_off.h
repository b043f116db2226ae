// The hand-over to the store at the end of an install: a pseudo-protocol URI
// ("pellora://...") that tells the store what to do next, delivered to a
// running store by message, or on the command line of a store started for
// it. The URIs carry the install configuration's channel, app and client
// type and two JSON texts taken from the install JSON and the control flags;
// every value placed in a URI is URL-encoded, so none can add parameters.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "src/config/global_config.h"

// The control flags as the store reads them, taken once per process.
InstallerOptions GetInstallerOptions();

// "extra_info" of the install JSON (any JSON type), or null.
nlohmann::json GetExtraInfo();
// Compact JSON text of the installer options merged with the install JSON's
// "report_info" object; the options alone when that cannot be merged.
std::string GetReportInfo();
// "apk_channel" of the extra info when it is a text, else "".
std::string GetApkChannel();

// The three URIs, as the operations below deliver them.
std::string BuildInstallAppUri(bool show_env_check);
std::string BuildCallAppUri();
std::string BuildWindowActiveUri();

// Each returns true when the store got the URI.
// Install an app and tell the downloader (the window's app-install hand-off).
bool LaunchMarketInstallApp(bool show_env_check);
// Call up the app, or bring the store's window up; each stores the URI it
// delivered in `uri`, for the report that follows.
bool LaunchMarketWithApp(std::string& uri);
bool LaunchMarketWindowActive(std::string& uri);
// Delivers any URI: by message when a store runs and takes it, else by
// starting the store with it (and the option "silent" when `silent`).
bool LaunchMarketEx(const std::string& uri, bool silent);
