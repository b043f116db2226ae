#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/file_system.h"
#include "foundation/temp_folders.h"
#include "src/wrapper/window/app_detail_fetch.h"
#include "src/wrapper/window/carousel.h"
#include "src/wrapper/window/install_folder_rule.h"
#include "src/wrapper/window/install_texts.h"
#include "src/wrapper/window/plain_name.h"

namespace {

TEST(InstallTexts, ComponentNamesByType) {
  const struct {
    int32_t type;
    const wchar_t* name;
  } cases[] = {{0, L"Other"},          {1, L"Kro组件"},      {2, L"虚拟化组件"}, {3, L"Android子系统"},
               {4, L"Tolkar小程序组件"}, {5, L"云游戏组件"},   {6, L"XV小程序组件"}, {7, L""},
               {11, L""},              {12, L"Vno引擎"},      {13, L"AI知识库"},  {14, L"AiQuorlin"},
               {15, L""},              {-1, L""}};
  for (const auto& c : cases) EXPECT_EQ(ComponentDisplayName(c.type), c.name) << c.type;
}

TEST(InstallTexts, BarValueIsCutTowardZeroWithinTheBar) {
  EXPECT_EQ(ProgressBarValue(59.999), 59);
  EXPECT_EQ(ProgressBarValue(18.0), 18);
  EXPECT_EQ(ProgressBarValue(-3), 0);
  EXPECT_EQ(ProgressBarValue(250), 100);
  EXPECT_EQ(ProgressBarValue(std::nan("")), 0);
}

TEST(InstallTexts, StoreProgressParsesOnlyWholeNumbers) {
  EXPECT_EQ(ParseStoreProgress("0.5"), 0.5);
  EXPECT_EQ(ParseStoreProgress(" 1 "), 1.0);
  for (const char* bad : {"", "x", "0.5%", "inf", "1e400", "0,5"}) EXPECT_FALSE(ParseStoreProgress(bad)) << bad;
}

TEST(PlainName, OnlyLettersDigitsDotUnderscoreDash) {
  for (const char* ok : {"com.example.game", "A_b-9", "x"}) EXPECT_TRUE(IsPlainName(ok)) << ok;
  for (const char* bad : {"", "..", "a..b", "a/b", "a\\b", "C:x", "a b", "名字", "a%2e"}) {
    EXPECT_FALSE(IsPlainName(bad)) << bad;
  }
}

TEST(InstallFolderRule, DecisionTable) {
  const FolderDriveFacts drives{.is_usb = [](wchar_t l) { return l == L'U'; },
                                .is_ntfs_or_refs = [](wchar_t l) { return l != L'F'; }};
  using Advice = FolderChoice::Advice;
  const struct {
    const wchar_t* chosen;
    wchar_t ssd;
    std::vector<wchar_t> ssds;
    const wchar_t* folder;
    Advice advice;
  } cases[] = {
      {L"D:\\Games", L'C', {L'C'}, L"D:\\Games\\Pellora", Advice::kSolidState},  // hard disk, SSD elsewhere
      {L"D:\\Games", L'C', {L'C', L'D'}, L"D:\\Games\\Pellora", Advice::kNone},  // chosen is an SSD too
      {L"C:\\Apps", L'C', {L'C'}, L"C:\\Apps\\Pellora", Advice::kNone},          // the SSD itself
      {L"D:\\Games", 0, {}, L"D:\\Games\\Pellora", Advice::kNone},                // no SSD found
      {L"U:\\Stick", L'C', {L'C'}, L"", Advice::kRemovable},                      // USB
      {L"F:\\Fat", 0, {}, L"", Advice::kRemovable},                               // FAT
  };
  for (const auto& c : cases) {
    const FolderChoice choice = DecideInstallFolder(c.chosen, c.ssd, c.ssds, drives);
    EXPECT_EQ(choice.folder, c.folder) << c.chosen;
    EXPECT_EQ(choice.advice, c.advice) << c.chosen;
    EXPECT_EQ(choice.chosen_drive, c.chosen[0]);
  }
  EXPECT_EQ(SolidStateAdviceText(L'D', L'C'),
            L"该目录位于机械硬盘D盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘C盘，以获得更流畅的体验");
}

// --- carousel ---

class CarouselTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = CarouselCacheFolder(2000, "com.carousel.test" + std::to_string(GetCurrentProcessId()));
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { RemoveFolderTree(folder_, 3); }

  static std::vector<CarouselImage> Items(size_t n) {
    std::vector<CarouselImage> items(n);
    for (size_t i = 0; i < n; ++i) items[i].url = "http://127.0.0.1/p" + std::to_string(i);
    return items;
  }
  static bool WritePicture(const std::wstring& path) {
    std::ofstream(std::filesystem::path(path), std::ios::binary) << "png";
    return true;
  }

  std::wstring folder_;
};

TEST_F(CarouselTest, CacheFolderIsNamedByChannelAndPlainAppIdOnly) {
  EXPECT_EQ(std::filesystem::path(CarouselCacheFolder(7, "")).filename(), L"7_Pellora");
  EXPECT_EQ(std::filesystem::path(CarouselCacheFolder(7, "com.a")).filename(), L"7_com.a");
  EXPECT_TRUE(CarouselCacheFolder(7, "..\\..\\x").empty());
  EXPECT_TRUE(CarouselCacheFolder(7, "a/b").empty());
}

TEST_F(CarouselTest, AllPicturesArrivedAreUsedAndTheFourthIsTheSkins) {
  std::vector<std::string> fetched;
  const PictureDownloaders downloaders{.curl =
                                           [&](const std::string& url, const std::wstring& path) {
                                             fetched.push_back(url);
                                             return WritePicture(path);
                                           },
                                       .winhttp = [](const std::string&, const std::wstring&) { return false; }};
  Carousel carousel;
  carousel.SetItems(DownloadCarouselImages(Items(3), folder_, downloaders));
  EXPECT_EQ(fetched.size(), 3u);
  ASSERT_TRUE(carousel.UsesConfiguredPictures());
  const std::wstring first = (std::filesystem::path(folder_) / L"carousel_0.png").wstring();
  EXPECT_EQ(carousel.DefaultPicture(), first);
  EXPECT_EQ(carousel.Show(1).picture, (std::filesystem::path(folder_) / L"carousel_1.png").wstring());
  EXPECT_EQ(carousel.Show(3).picture, L"img/carousel_3.png");
  const auto wrap = carousel.Show(carousel.index() + 1);
  EXPECT_EQ(wrap.previous_button, 3u);
  EXPECT_EQ(wrap.button, 0u);
  EXPECT_EQ(wrap.picture, first);
}

TEST_F(CarouselTest, OneMissingPictureLeavesTheSkinsPictures) {
  const PictureDownloaders downloaders{
      .curl = [](const std::string& url, const std::wstring& path) { return url.ends_with("2") ? false : WritePicture(path); },
      .winhttp = [](const std::string&, const std::wstring&) { return false; }};
  Carousel carousel;
  carousel.SetItems(DownloadCarouselImages(Items(4), folder_, downloaders));
  EXPECT_FALSE(carousel.items()[2].downloaded);
  EXPECT_FALSE(carousel.UsesConfiguredPictures());
  EXPECT_EQ(carousel.DefaultPicture(), L"img/carousel_0.png");
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(carousel.Show(n).picture, L"img/carousel_" + std::to_wstring(n) + L".png");
}

TEST_F(CarouselTest, WinHttpAfterAFailedCurlCountsAndCurlsLeftoversDoNot) {
  const PictureDownloaders downloaders{
      .curl =
          [](const std::string&, const std::wstring& path) {
            WritePicture(path);  // a partial file
            return false;
          },
      .winhttp = [](const std::string& url, const std::wstring& path) {
        return url.ends_with("0") ? WritePicture(path) : false;
      }};
  const auto items = DownloadCarouselImages(Items(2), folder_, downloaders);
  EXPECT_TRUE(items[0].downloaded);
  EXPECT_FALSE(items[1].downloaded);
  EXPECT_FALSE(FileExists(items[1].local_file.wstring()));
}

TEST_F(CarouselTest, ASecondRunStartsFromAnEmptiedFolder) {
  CreateDirectoriesIfMissing(folder_);
  const std::wstring stale = (std::filesystem::path(folder_) / L"old.png").wstring();
  WritePicture(stale);
  const PictureDownloaders none{.curl = [](const std::string&, const std::wstring&) { return false; },
                                .winhttp = [](const std::string&, const std::wstring&) { return false; }};
  DownloadCarouselImages(Items(1), folder_, none);
  EXPECT_FALSE(FileExists(stale));
  EXPECT_TRUE(FileExists(folder_));
}

TEST_F(CarouselTest, TheDownloadThreadHandsItsResultOnce) {
  std::atomic<int> delivered{0};
  std::atomic<bool> ok{false};
  const PictureDownloaders downloaders{
      .curl = [](const std::string&, const std::wstring& path) { return WritePicture(path); },
      .winhttp = [](const std::string&, const std::wstring&) { return false; }};
  StartCarouselDownload(Items(4), folder_, downloaders, [&](std::vector<CarouselImage> items) {
    ok = items.size() == 4 && items[3].downloaded;
    ++delivered;
  });
  for (int i = 0; i < 500 && delivered == 0; ++i) Sleep(10);
  EXPECT_EQ(delivered, 1);
  EXPECT_TRUE(ok);
}

// --- app detail ---

TEST(AppDetailFetch, SdkInstallIdsAndEmptyIdsAskNothing) {
  for (const char* id : {"", "com.pckrosdk.install.tool"}) {
    InstallConfig config;
    config.app_id = id;
    bool asked = false;
    const auto fetched = FetchAppDetail(
        config,
        [&](const std::string&) {
          asked = true;
          return std::optional<WindowAppDetail>();
        },
        [](const std::string&, const std::wstring&) { return true; });
    EXPECT_FALSE(fetched) << id;
    EXPECT_FALSE(asked) << id;
  }
}

TEST(AppDetailFetch, TheDetailNamesTheAppAndTheIconIsFetched) {
  InstallConfig config;
  config.app_id = "com.detail.test" + std::to_string(GetCurrentProcessId());
  std::wstring icon_target;
  const auto fetched = FetchAppDetail(
      config,
      [](const std::string& id) {
        return std::optional<WindowAppDetail>(WindowAppDetail{"游戏", 3, "http://127.0.0.1/icon.png"});
      },
      [&](const std::string& url, const std::wstring& path) {
        icon_target = path;
        std::ofstream(std::filesystem::path(path), std::ios::binary) << "png";
        return url == "http://127.0.0.1/icon.png";
      });
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->display_name, L"游戏");
  EXPECT_EQ(config.display_name, "游戏");
  EXPECT_EQ(config.app_type, 3);
  EXPECT_EQ(fetched->icon_path, icon_target);
  EXPECT_EQ(std::filesystem::path(icon_target).filename(), std::filesystem::path(*config.app_id + ".png"));
  DeleteFileW(icon_target.c_str());
}

TEST(AppDetailFetch, AnIdThatIsNoPlainNameGetsNoIcon) {
  InstallConfig config;
  config.app_id = "..\\..\\evil";
  bool downloaded = false;
  const auto fetched = FetchAppDetail(
      config, [](const std::string&) { return std::optional<WindowAppDetail>(WindowAppDetail{"x", 1, "u"}); },
      [&](const std::string&, const std::wstring&) { return downloaded = true; });
  ASSERT_TRUE(fetched);
  EXPECT_FALSE(downloaded);
  EXPECT_TRUE(fetched->icon_path.empty());
}

TEST(AppDetailFetch, ASilentServiceDelaysOnlyUntilTheBound) {
  InstallConfig config;
  config.app_id = "com.slow";
  auto release = std::make_shared<std::atomic<bool>>(false);
  const auto started = std::chrono::steady_clock::now();
  const auto fetched = FetchAppDetail(
      config,
      [release](const std::string&) {
        while (!*release) Sleep(5);
        return std::optional<WindowAppDetail>(WindowAppDetail{"late", 1, ""});
      },
      [](const std::string&, const std::wstring&) { return true; }, std::chrono::milliseconds(100));
  const auto waited = std::chrono::steady_clock::now() - started;
  *release = true;
  EXPECT_FALSE(fetched);
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_EQ(config.display_name, "");  // the late answer changes nothing
}

}  // namespace
