#include "src/wrapper/window/app_detail_fetch.h"

#include <future>
#include <memory>
#include <thread>

#include "foundation/logger.h"
#include "foundation/text_encoding.h"
#include "src/wrapper/window/plain_name.h"

namespace {

// The source's answer, or nothing when it comes later than `timeout`; the
// request then finishes on its own thread, which owns what it writes to.
std::optional<WindowAppDetail> AskWithin(const AppDetailSource& source, const std::string& app_id,
                                         std::chrono::milliseconds timeout) {
  auto answer = std::make_shared<std::promise<std::optional<WindowAppDetail>>>();
  auto future = answer->get_future();
  try {
    std::thread([source, app_id, answer] {
      try {
        answer->set_value(source(app_id));
      } catch (...) {
        answer->set_value(std::nullopt);
      }
    }).detach();
  } catch (const std::system_error& e) {
    Log("FetchAppDetail no thread: {}", e.what());
    return std::nullopt;
  }
  if (future.wait_for(timeout) != std::future_status::ready) {
    Log("FetchAppDetail timed out.");
    return std::nullopt;
  }
  return future.get();
}

AppDetailSource& WindowSource() {
  static AppDetailSource source;
  return source;
}

}  // namespace

void SetWindowAppDetailSource(AppDetailSource source) { WindowSource() = std::move(source); }

AppDetailSource WindowAppDetailSource() {
  if (WindowSource()) return WindowSource();
  return [](const std::string&) {
    Log("no app-detail service given to the window");
    return std::optional<WindowAppDetail>();
  };
}

PictureFetch BoundedIconDownloader() {
  static constexpr CurlLimits kLimits{.connect_timeout_ms = 3000, .stall_timeout_ms = 5000, .total_timeout_ms = 8000};
  return CurlPictureFetch(kLimits);
}

std::optional<FetchedAppDetail> FetchAppDetail(InstallConfig& config, const AppDetailSource& source,
                                               const PictureFetch& download_icon, std::chrono::milliseconds timeout) {
  Log("FetchAppDetail start.");
  const std::string app_id = config.app_id.value_or(std::string());
  if (app_id.empty() || app_id.starts_with(kSdkInstallAppPrefix)) {
    Log("FetchAppDetail return.");
    return std::nullopt;
  }
  const auto detail = AskWithin(source, app_id, timeout);
  if (!detail) {
    Log("GetAppDetail failed.");
    return std::nullopt;
  }
  config.display_name = detail->app_name;
  config.app_type = detail->game_type;
  FetchedAppDetail fetched{.display_name = Utf8ToWide(detail->app_name), .icon_picture = {}};
  Log("FetchAppDetail display_name:{}", detail->app_name);

  if (IsPlainName(app_id)) {
    fetched.icon_picture = HoldDownloadedPicture(download_icon(detail->downloader_icon), L"icon");
  }
  if (fetched.icon_picture.empty()) Log("FetchAppDetail get icon failed.");
  return fetched;
}
