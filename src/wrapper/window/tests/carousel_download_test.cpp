#include <gtest/gtest.h>

#include <windows.h>

#include "foundation/file_system.h"
#include "src/wrapper/window/carousel.h"
#include "tests/services/test_services.h"

namespace {

TEST(CarouselDownload, ThePicturesComeFromTheServerAndAMissingOneLeavesTheSkins) {
  test_services::Session session;
  const std::string name = "carousel-" + session.name();
  const std::wstring folder = CarouselCacheFolder(2000, "com.carousel.real" + std::to_string(GetCurrentProcessId()));
  ASSERT_FALSE(folder.empty());

  std::vector<CarouselImage> items(2);
  items[0].url = session.PutFile(name + "-0.png", "first picture");
  items[1].url = session.PutFile(name + "-1.png", "second picture");
  Carousel carousel;
  carousel.SetItems(DownloadCarouselImages(items, folder, BoundedPictureDownloaders()));
  EXPECT_TRUE(carousel.UsesConfiguredPictures());
  EXPECT_EQ(carousel.Show(1).picture, carousel.items()[1].local_file.wstring());

  items.push_back(CarouselImage{.downloaded = false, .url = items[0].url + ".absent", .local_file = {}});
  carousel.SetItems(DownloadCarouselImages(items, folder, BoundedPictureDownloaders()));
  EXPECT_TRUE(carousel.items()[0].downloaded);
  EXPECT_FALSE(carousel.items()[2].downloaded);
  EXPECT_FALSE(FileExists(carousel.items()[2].local_file.wstring()));
  EXPECT_FALSE(carousel.UsesConfiguredPictures());
  RemoveFolderTree(folder, 3);
}

}  // namespace
