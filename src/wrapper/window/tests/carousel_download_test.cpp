// The window's picture downloads with their real clients against the local
// file server: the pictures reach the window toolkit from memory, an answer
// above the bound is refused, and nothing is written where the user's
// programs could have planted a link.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <set>

#include "foundation/places/temp_folders.h"
#include "foundation/text_encoding.h"
#include "kits/ui/ui_resources.h"
#include "src/wrapper/window/app_detail_fetch.h"
#include "src/wrapper/window/carousel.h"
#include "tests/services/test_services.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/solid_picture.h"

namespace {

constexpr uint32_t kRed = 0xFFD03030, kGreen = 0xFF30A040;
constexpr TempFolder kInstallResources = 2;

std::optional<uint32_t> HeldColour(const std::wstring& name) {
  const auto image = DuiLib::UiResources::Instance().GetImage(name);
  if (!image || image->pixels.empty()) return std::nullopt;
  return image->pixels.front();
}

// What a folder holds, by name.
std::set<std::wstring> Listing(const std::filesystem::path& folder) {
  std::set<std::wstring> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().wstring());
  }
  return names;
}

// An app detail whose icon is at `icon_url`.
AppDetailSource DetailWithIcon(std::string icon_url) {
  return [icon_url](const std::string&) {
    return std::optional<WindowAppDetail>(WindowAppDetail{"游戏", 3, icon_url});
  };
}

TEST(CarouselDownload, ThePicturesComeFromTheServerAndAMissingOneLeavesTheSkins) {
  test_services::Session session;
  const std::string name = "carousel-" + session.name();

  std::vector<CarouselImage> items(2);
  items[0].url = session.PutFile(name + "-0.png", test_support::SolidPicture(8, 4, kRed));
  items[1].url = session.PutFile(name + "-1.png", test_support::SolidPicture(8, 4, kGreen));
  Carousel carousel;
  carousel.SetItems(DownloadCarouselImages(items, BoundedPictureDownloaders()));
  EXPECT_TRUE(carousel.UsesConfiguredPictures());
  EXPECT_EQ(carousel.Show(1).picture, carousel.items()[1].picture);
  EXPECT_EQ(HeldColour(carousel.items()[0].picture), kRed);
  EXPECT_EQ(HeldColour(carousel.items()[1].picture), kGreen);

  items.push_back(CarouselImage{.downloaded = false, .url = items[0].url + ".absent", .picture = {}});
  carousel.SetItems(DownloadCarouselImages(items, BoundedPictureDownloaders()));
  EXPECT_TRUE(carousel.items()[0].downloaded);
  EXPECT_FALSE(carousel.items()[2].downloaded);
  EXPECT_TRUE(carousel.items()[2].picture.empty());
  EXPECT_FALSE(carousel.UsesConfiguredPictures());
}

// Served with its length, or without one (the end of the connection then ends
// the body): a picture within the bound is shown, one whose bytes pass it is
// refused by both clients, and the window keeps its default pictures.
TEST(PictureDownloadBound, AnOversizedAnswerIsRefusedAndTheDefaultKept) {
  test_services::Session session;
  const std::string small = test_support::SolidPicture(8, 4, kGreen);
  // 1200 x 1200 pixels decode, but their bytes pass the bound.
  const std::string oversized = test_support::SolidPicture(1200, 1200, kRed);
  ASSERT_GT(oversized.size(), kMaxPictureBytes);
  const auto unannounced = [&session](const std::string& path, const std::string& bytes) {
    session.Script(path,
                   nlohmann::json::array({nlohmann::json{{"body_hex", HexEncode(bytes)}, {"content_length", false}}}));
    return session.Url("update_http", path);
  };
  const struct {
    const char* name;
    std::string url;
    bool shown;
  } cases[] = {
      {"small, with its length", session.PutFile("small-" + session.name() + ".png", small), true},
      {"small, without a length", unannounced("/small", small), true},
      {"oversized, with its length", session.PutFile("big-" + session.name() + ".png", oversized), false},
      {"oversized, without a length", unannounced("/big", oversized), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureDownloaders clients = BoundedPictureDownloaders();
    EXPECT_EQ(clients.curl(c.url).has_value(), c.shown);
    EXPECT_EQ(clients.winhttp(c.url).has_value(), c.shown);

    Carousel carousel;
    carousel.SetItems(
        DownloadCarouselImages({CarouselImage{.downloaded = false, .url = c.url, .picture = {}}}, clients));
    EXPECT_EQ(carousel.UsesConfiguredPictures(), c.shown);
    EXPECT_EQ(carousel.DefaultPicture() == L"img/carousel_0.png", !c.shown);

    InstallConfig config;
    config.app_id = "com.icon.bound";
    const auto fetched = FetchAppDetail(config, DetailWithIcon(c.url), BoundedIconDownloader());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->display_name, L"游戏");
    EXPECT_EQ(!fetched->icon_picture.empty(), c.shown);
  }
}

// The icon used to be written to "install-resources\<app id>.png" in the
// user's temporary folder; a link planted there by the user's programs would
// have led the elevated download onto any file.
TEST(AppIconDownload, ALinkPlantedAtTheIconsOldFileNameIsNotWrittenThrough) {
  test_services::Session session;
  const std::filesystem::path resources = GetTempProductDir(kInstallResources);
  ASSERT_FALSE(resources.empty());
  InstallConfig config;
  config.app_id = "com.icon.link" + std::to_string(GetCurrentProcessId());
  const std::filesystem::path target = test_support::MakeLinkTarget();
  const std::filesystem::path link = resources / (*config.app_id + ".png");
  std::error_code error;
  std::filesystem::remove(link, error);
  ASSERT_TRUE(test_support::MakeFileLink(link, target / L"keep.txt"));

  const std::string url = session.PutFile("icon-" + session.name() + ".png", test_support::SolidPicture(8, 4, kGreen));
  const auto fetched = FetchAppDetail(config, DetailWithIcon(url), BoundedIconDownloader());

  ASSERT_TRUE(fetched);
  EXPECT_EQ(HeldColour(fetched->icon_picture), kGreen);
  EXPECT_EQ(test_support::ReadFileBytes(target / L"keep.txt"), "keep");
  EXPECT_TRUE(test_support::LinkTargetIntact(target));
  EXPECT_EQ(Listing(target), (std::set<std::wstring>{L"keep.txt", L"sub"}));
  std::filesystem::remove(link, error);
}

}  // namespace
