#include "src/wrapper/window/carousel.h"

#include <thread>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/logger.h"

namespace {

std::wstring SkinPicture(size_t index) { return fmt::format(L"img/carousel_{}.png", index); }

}  // namespace

PictureDownloaders BoundedPictureDownloaders() {
  static constexpr CurlLimits kLimits{.connect_timeout_ms = 5000, .stall_timeout_ms = 10000, .total_timeout_ms = 20000};
  static constexpr WinHttpTimeouts kTimeouts{.resolve_ms = 5000, .connect_ms = 5000, .send_ms = 10000,
                                             .receive_ms = 10000};
  return {.curl = CurlPictureFetch(kLimits), .winhttp = WinHttpPictureFetch(kTimeouts)};
}

std::vector<CarouselImage> DownloadCarouselImages(std::vector<CarouselImage> items,
                                                  const PictureDownloaders& downloaders) {
  for (size_t i = 0; i < items.size(); ++i) {
    auto& item = items[i];
    item.picture = HoldDownloadedPicture(downloaders.curl(item.url), L"carousel");
    if (item.picture.empty()) {
      Log("carousel: libcurl brought no picture {}, trying WinHTTP", i);
      item.picture = HoldDownloadedPicture(downloaders.winhttp(item.url), L"carousel");
    }
    item.downloaded = !item.picture.empty();
    Log("carousel: picture {} {}", i, item.downloaded ? "downloaded" : "missing");
  }
  return items;
}

void StartCarouselDownload(std::vector<CarouselImage> items, PictureDownloaders downloaders,
                           std::function<void(std::vector<CarouselImage>)> deliver) {
  try {
    std::thread([items = std::move(items), downloaders = std::move(downloaders),
                 deliver = std::move(deliver)]() mutable {
      deliver(DownloadCarouselImages(std::move(items), downloaders));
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
  return UsesConfiguredPictures() ? items_.front().picture : SkinPicture(0);
}

Carousel::Change Carousel::Show(size_t n) {
  Change change{.previous_button = index_, .button = n % kCarouselSize, .picture = {}};
  change.picture = UsesConfiguredPictures() && change.button < items_.size()
                       ? items_[change.button].picture
                       : SkinPicture(change.button);
  index_ = change.button;
  return change;
}
