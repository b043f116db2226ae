// The installing card's carousel: four pictures that change every 5 s or on
// a click of their buttons. The install configuration may name its own
// pictures; they are downloaded into memory on a thread of their own when the
// window is made and shown only when every one of them arrived, else the
// skin's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "src/config/global_config.h"
#include "src/wrapper/window/picture_bytes.h"

inline constexpr size_t kCarouselSize = 4;
inline constexpr wchar_t kCarouselButtonShown[] = L"img/carousel_enable_btn.png";
inline constexpr wchar_t kCarouselButtonOther[] = L"img/carousel_disable_btn.png";

// The two download clients.
struct PictureDownloaders {
  PictureFetch curl;
  PictureFetch winhttp;
};
// libcurl, then WinHTTP, both bounded in time and size so a silent or
// boundless server cannot hold the pictures back for long.
PictureDownloaders BoundedPictureDownloaders();

// Fetches each item into memory, libcurl first, WinHTTP when that fails or
// gives no picture, and hands each arrived picture to the window toolkit.
// Returns the items with `downloaded` and `picture` set.
std::vector<CarouselImage> DownloadCarouselImages(std::vector<CarouselImage> items,
                                                  const PictureDownloaders& downloaders);

// Runs the download on a detached thread and hands the result to `deliver`
// on that thread; `deliver` must only post it to the window.
void StartCarouselDownload(std::vector<CarouselImage> items, PictureDownloaders downloaders,
                           std::function<void(std::vector<CarouselImage>)> deliver);

// What the window shows; lives on the window thread.
class Carousel {
 public:
  // The downloaded items arrive here once, on the window thread.
  void SetItems(std::vector<CarouselImage> items) { items_ = std::move(items); }
  const std::vector<CarouselImage>& items() const { return items_; }

  // The configured pictures are shown only when there are some and all arrived.
  bool UsesConfiguredPictures() const;
  // The first picture, when the installing card appears.
  std::wstring DefaultPicture() const;

  struct Change {
    size_t previous_button;
    size_t button;
    std::wstring picture;
  };
  // Moves to picture n modulo 4: which button loses its mark, which gets it,
  // and the picture.
  Change Show(size_t n);
  size_t index() const { return index_; }

 private:
  std::vector<CarouselImage> items_;
  size_t index_ = 0;
};
