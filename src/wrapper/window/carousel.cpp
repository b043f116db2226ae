#include "src/wrapper/window/carousel.h"

#include <windows.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/file_system.h"
#include "foundation/http/curl_http.h"
#include "foundation/http/winhttp_client.h"
#include "foundation/logger.h"
#include "foundation/temp_folders.h"
#include "foundation/text_encoding.h"
#include "src/wrapper/window/plain_name.h"

namespace {

constexpr TempFolder kInstallResources = 2;
constexpr int kRemoveAttempts = 3;

std::wstring SkinPicture(size_t index) { return fmt::format(L"img/carousel_{}.png", index); }

}  // namespace

std::wstring CarouselCacheFolder(uint64_t channel_id, const std::string& app_id) {
  if (!app_id.empty() && !IsPlainName(app_id)) {
    Log("carousel: app id is no plain name, pictures not fetched");
    return {};
  }
  const std::wstring resources = GetTempProductDir(kInstallResources);
  if (resources.empty()) return {};
  const std::wstring name = fmt::format(L"{}_{}", channel_id, app_id.empty() ? L"Pellora" : Utf8ToWide(app_id));
  return (std::filesystem::path(resources) / name).wstring();
}

PictureDownloaders BoundedPictureDownloaders() {
  static constexpr CurlLimits kLimits{.connect_timeout_ms = 5000,
                                      .total_timeout_ms = 20000,
                                      .low_speed_bytes = 1,
                                      .low_speed_seconds = 10};
  static constexpr WinHttpTimeouts kTimeouts{.resolve_ms = 5000, .connect_ms = 5000, .send_ms = 10000,
                                             .receive_ms = 10000};
  return {.curl = [](const std::string& url, const std::wstring& path) {
            return !CurlDownload(url, path, kLimits).Failed();
          },
          .winhttp = [](const std::string& url, const std::wstring& path) {
            return !WinHttpDownload(url, path, {}, kTimeouts).Failed();
          }};
}

std::vector<CarouselImage> DownloadCarouselImages(std::vector<CarouselImage> items, const std::wstring& folder,
                                                  const PictureDownloaders& downloaders) {
  for (auto& item : items) item.downloaded = false;
  if (folder.empty()) return items;
  if (FileExists(folder)) RemoveFolderTree(folder, kRemoveAttempts);
  CreateDirectoriesIfMissing(folder);
  for (size_t i = 0; i < items.size(); ++i) {
    auto& item = items[i];
    item.local_file = std::filesystem::path(folder) / fmt::format(L"carousel_{}.png", i);
    const std::wstring path = item.local_file.wstring();
    if (FileExists(path)) DeleteFileW(path.c_str());
    bool fetched = downloaders.curl(item.url, path);
    if (!fetched) {
      // What libcurl left (part of the picture, or an error page) must not
      // pass for the picture.
      Log("carousel: libcurl failed for picture {}, trying WinHTTP", i);
      DeleteFileW(path.c_str());
      fetched = downloaders.winhttp(item.url, path);
      if (!fetched) DeleteFileW(path.c_str());
    }
    item.downloaded = fetched && FileExists(path);
    Log("carousel: picture {} {}", i, item.downloaded ? "downloaded" : "missing");
  }
  return items;
}

void StartCarouselDownload(std::vector<CarouselImage> items, std::wstring folder, PictureDownloaders downloaders,
                           std::function<void(std::vector<CarouselImage>)> deliver) {
  try {
    std::thread([items = std::move(items), folder = std::move(folder), downloaders = std::move(downloaders),
                 deliver = std::move(deliver)]() mutable {
      deliver(DownloadCarouselImages(std::move(items), folder, downloaders));
    }).detach();
  } catch (const std::system_error& e) {
    Log("carousel: no thread for the downloads: {}", e.what());
  }
}

bool Carousel::UsesConfiguredPictures() const {
  if (items_.empty()) return false;
  for (const auto& item : items_) {
    if (!item.downloaded) return false;
  }
  return true;
}

std::wstring Carousel::DefaultPicture() const {
  return UsesConfiguredPictures() ? items_.front().local_file.wstring() : SkinPicture(0);
}

Carousel::Change Carousel::Show(size_t n) {
  Change change{.previous_button = index_, .button = n % kCarouselSize, .picture = {}};
  change.picture = UsesConfiguredPictures() && change.button < items_.size()
                       ? items_[change.button].local_file.wstring()
                       : SkinPicture(change.button);
  index_ = change.button;
  return change;
}
