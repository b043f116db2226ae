// The app an app task installs, named and pictured on the window: its name,
// type and icon come from the app-detail service before the window is made.
// Both the request and the icon download are bounded in time, so a silent
// service delays the window only that long.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/config/install_config.h"

// What the window takes of an app's detail.
struct WindowAppDetail {
  std::string app_name;
  int32_t game_type = 0;
  std::string downloader_icon;  // address of the icon the window shows
};
// The app-detail service, asked by app id; nothing when it has no answer.
using AppDetailSource = std::function<std::optional<WindowAppDetail>(const std::string& app_id)>;
// Downloads `url` to `path`; true when the file arrived.
using IconDownloader = std::function<bool(const std::string& url, const std::wstring& path)>;

// The source the window asks; the entry sets it once before any window
// exists. Without one, no detail is fetched.
void SetWindowAppDetailSource(AppDetailSource source);
AppDetailSource WindowAppDetailSource();

// libcurl, bounded in time.
IconDownloader BoundedIconDownloader();

// App ids that belong to the SDK host's own installs; they have no detail.
inline constexpr char kSdkInstallAppPrefix[] = "com.pckrosdk.install.";
inline constexpr std::chrono::seconds kAppDetailTimeout{8};

struct FetchedAppDetail {
  std::wstring display_name;
  std::wstring icon_path;  // empty when no icon arrived
};

// Asks `source` for the configuration's app (at most `timeout`; a late answer
// is dropped) and, with an answer, sets the configuration's display name and
// app type and downloads the icon to "install-resources\<app id>.png" in the
// product's temporary folder. The icon is fetched only for an app id that is
// a plain name.
std::optional<FetchedAppDetail> FetchAppDetail(InstallConfig& config, const AppDetailSource& source,
                                               const IconDownloader& download_icon,
                                               std::chrono::milliseconds timeout = kAppDetailTimeout);
