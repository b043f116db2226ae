// The app an app task installs, named and pictured on the window: its name,
// type and icon come from the app-detail service before the window is made.
// Both the request and the icon download are bounded in time, so a silent
// service delays the window only that long; the icon is fetched into memory,
// bounded in size, and never passes through a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/config/install_config.h"
#include "src/wrapper/window/picture_bytes.h"

// What the window takes of an app's detail.
struct WindowAppDetail {
  std::string app_name;
  int32_t game_type = 0;
  std::string downloader_icon;  // address of the icon the window shows
};
// The app-detail service, asked by app id; nothing when it has no answer.
using AppDetailSource = std::function<std::optional<WindowAppDetail>(const std::string& app_id)>;

// The source the window asks; the entry sets it once before any window
// exists. Without one, no detail is fetched.
void SetWindowAppDetailSource(AppDetailSource source);
AppDetailSource WindowAppDetailSource();

// libcurl, bounded in time and size.
PictureFetch BoundedIconDownloader();

// App ids that belong to the SDK host's own installs; they have no detail.
inline constexpr char kSdkInstallAppPrefix[] = "com.pckrosdk.install.";
inline constexpr std::chrono::seconds kAppDetailTimeout{8};

struct FetchedAppDetail {
  std::wstring display_name;
  // The name the window toolkit holds the icon by; empty when no icon arrived.
  std::wstring icon_picture;
};

// Asks `source` for the configuration's app (at most `timeout`; a late answer
// is dropped) and, with an answer, sets the configuration's display name and
// app type and downloads the icon into memory for the window toolkit. The
// icon is fetched only for an app id that is a plain name.
std::optional<FetchedAppDetail> FetchAppDetail(InstallConfig& config, const AppDetailSource& source,
                                               const PictureFetch& download_icon,
                                               std::chrono::milliseconds timeout = kAppDetailTimeout);
