#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <optional>
#include <thread>

#include "kits/ui/ui_resources.h"
#include "src/wrapper/window/app_detail_fetch.h"
#include "src/wrapper/window/carousel.h"
#include "src/wrapper/window/install_folder_rule.h"
#include "src/wrapper/window/install_texts.h"
#include "src/wrapper/window/plain_name.h"
#include "tests/support/solid_picture.h"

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

constexpr uint32_t kRed = 0xFFD03030, kGreen = 0xFF30A040;

// A small picture of one colour, as a server would answer it.
std::optional<std::string> Picture(uint32_t argb = kRed) { return test_support::SolidPicture(4, 2, argb); }

// The colour of the first pixel of the picture the toolkit holds by `name`.
std::optional<uint32_t> HeldColour(const std::wstring& name) {
  const auto image = DuiLib::UiResources::Instance().GetImage(name);
  if (!image || image->pixels.empty()) return std::nullopt;
  return image->pixels.front();
}

std::optional<std::string> Nothing(const std::string&) { return std::nullopt; }

class CarouselTest : public ::testing::Test {
 protected:
  static std::vector<CarouselImage> Items(size_t n) {
    std::vector<CarouselImage> items(n);
    for (size_t i = 0; i < n; ++i) items[i].url = "http://127.0.0.1/p" + std::to_string(i);
    return items;
  }
};

TEST_F(CarouselTest, AllPicturesArrivedAreUsedAndTheFourthIsTheSkins) {
  std::vector<std::string> fetched;
  const PictureDownloaders downloaders{.curl =
                                           [&](const std::string& url) {
                                             fetched.push_back(url);
                                             return Picture(url.ends_with("1") ? kGreen : kRed);
                                           },
                                       .winhttp = Nothing};
  Carousel carousel;
  carousel.SetItems(DownloadCarouselImages(Items(3), downloaders));
  EXPECT_EQ(fetched.size(), 3u);
  ASSERT_TRUE(carousel.UsesConfiguredPictures());
  const std::wstring first = carousel.items()[0].picture;
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(carousel.DefaultPicture(), first);
  EXPECT_EQ(carousel.Show(1).picture, carousel.items()[1].picture);
  // The toolkit holds the downloaded bytes themselves under those names.
  EXPECT_EQ(HeldColour(first), kRed);
  EXPECT_EQ(HeldColour(carousel.items()[1].picture), kGreen);
  EXPECT_EQ(carousel.Show(3).picture, L"img/carousel_3.png");
  const auto wrap = carousel.Show(carousel.index() + 1);
  EXPECT_EQ(wrap.previous_button, 3u);
  EXPECT_EQ(wrap.button, 0u);
  EXPECT_EQ(wrap.picture, first);
}

TEST_F(CarouselTest, OneMissingPictureLeavesTheSkinsPictures) {
  const PictureDownloaders downloaders{
      .curl = [](const std::string& url) { return url.ends_with("2") ? std::nullopt : Picture(); },
      .winhttp = Nothing};
  Carousel carousel;
  carousel.SetItems(DownloadCarouselImages(Items(4), downloaders));
  EXPECT_FALSE(carousel.items()[2].downloaded);
  EXPECT_FALSE(carousel.UsesConfiguredPictures());
  EXPECT_EQ(carousel.DefaultPicture(), L"img/carousel_0.png");
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(carousel.Show(n).picture, L"img/carousel_" + std::to_wstring(n) + L".png");
}

TEST_F(CarouselTest, OnlyAWholePictureWithinTheBoundCounts) {
  const std::string picture = *Picture();
  // 1200 x 1200 pixels decode, but their bytes pass the bound.
  const std::string oversized = test_support::SolidPicture(1200, 1200, kRed);
  ASSERT_GT(oversized.size(), kMaxPictureBytes);
  const struct {
    const char* name;
    std::optional<std::string> answer;
    bool shown;
  } cases[] = {
      {"a picture", picture, true},
      {"no answer", std::nullopt, false},
      {"an empty answer", std::string(), false},
      {"cut short", picture.substr(0, picture.size() / 2), false},
      {"an error page", std::string("<html>not found</html>"), false},
      {"larger than the bound", oversized, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureDownloaders downloaders{.curl = [&](const std::string&) { return c.answer; }, .winhttp = Nothing};
    Carousel carousel;
    carousel.SetItems(DownloadCarouselImages(Items(4), downloaders));
    EXPECT_EQ(carousel.UsesConfiguredPictures(), c.shown);
    EXPECT_EQ(carousel.items()[0].picture.empty(), !c.shown);
    EXPECT_EQ(carousel.DefaultPicture() == L"img/carousel_0.png", !c.shown);
  }
}

TEST_F(CarouselTest, WinHttpAfterAFailedCurlCountsAndWhatCurlBroughtDoesNot) {
  const PictureDownloaders downloaders{
      .curl = [](const std::string&) { return std::optional<std::string>("part of a pic"); },
      .winhttp = [](const std::string& url) { return url.ends_with("0") ? Picture(kGreen) : std::nullopt; }};
  const auto items = DownloadCarouselImages(Items(2), downloaders);
  EXPECT_TRUE(items[0].downloaded);
  EXPECT_EQ(HeldColour(items[0].picture), kGreen);
  EXPECT_FALSE(items[1].downloaded);
  EXPECT_TRUE(items[1].picture.empty());
}

TEST_F(CarouselTest, ASecondRunNeverReplacesWhatAnEarlierOneHolds) {
  const auto first =
      DownloadCarouselImages(Items(1), {.curl = [](const std::string&) { return Picture(kRed); }, .winhttp = Nothing});
  const auto second = DownloadCarouselImages(
      Items(1), {.curl = [](const std::string&) { return Picture(kGreen); }, .winhttp = Nothing});
  ASSERT_TRUE(first[0].downloaded && second[0].downloaded);
  EXPECT_NE(first[0].picture, second[0].picture);
  EXPECT_EQ(HeldColour(first[0].picture), kRed);
  EXPECT_EQ(HeldColour(second[0].picture), kGreen);
}

TEST_F(CarouselTest, TheDownloadThreadHandsItsResultOnce) {
  std::atomic<int> delivered{0};
  std::atomic<bool> ok{false};
  const PictureDownloaders downloaders{.curl = [](const std::string&) { return Picture(); }, .winhttp = Nothing};
  StartCarouselDownload(Items(4), downloaders, [&](std::vector<CarouselImage> items) {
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
        [](const std::string&) { return Picture(); });
    EXPECT_FALSE(fetched) << id;
    EXPECT_FALSE(asked) << id;
  }
}

TEST(AppDetailFetch, TheDetailNamesTheAppAndTheIconIsFetched) {
  InstallConfig config;
  config.app_id = "com.detail.test" + std::to_string(GetCurrentProcessId());
  const auto fetched = FetchAppDetail(
      config,
      [](const std::string& id) {
        return std::optional<WindowAppDetail>(WindowAppDetail{"游戏", 3, "http://127.0.0.1/icon.png"});
      },
      [&](const std::string& url) { return url == "http://127.0.0.1/icon.png" ? Picture(kGreen) : std::nullopt; });
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->display_name, L"游戏");
  EXPECT_EQ(config.display_name, "游戏");
  EXPECT_EQ(config.app_type, 3);
  EXPECT_FALSE(fetched->icon_picture.empty());
  EXPECT_EQ(HeldColour(fetched->icon_picture), kGreen);
}

TEST(AppDetailFetch, AnIconThatIsNoWholePictureWithinTheBoundLeavesTheDefault) {
  const std::string picture = *Picture();
  const struct {
    const char* name;
    std::optional<std::string> answer;
  } cases[] = {
      {"no answer", std::nullopt},
      {"cut short", picture.substr(0, picture.size() / 2)},
      {"larger than the bound", test_support::SolidPicture(1200, 1200, kRed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallConfig config;
    config.app_id = "com.detail.icon";
    const auto fetched = FetchAppDetail(
        config, [](const std::string&) { return std::optional<WindowAppDetail>(WindowAppDetail{"名", 2, "u"}); },
        [&](const std::string&) { return c.answer; });
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->display_name, L"名");
    EXPECT_TRUE(fetched->icon_picture.empty());
  }
}

TEST(AppDetailFetch, AnIdThatIsNoPlainNameGetsNoIcon) {
  InstallConfig config;
  config.app_id = "..\\..\\evil";
  bool downloaded = false;
  const auto fetched = FetchAppDetail(
      config, [](const std::string&) { return std::optional<WindowAppDetail>(WindowAppDetail{"x", 1, "u"}); },
      [&](const std::string&) {
        downloaded = true;
        return Picture();
      });
  ASSERT_TRUE(fetched);
  EXPECT_FALSE(downloaded);
  EXPECT_TRUE(fetched->icon_picture.empty());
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
      [](const std::string&) { return Picture(); }, std::chrono::milliseconds(100));
  const auto waited = std::chrono::steady_clock::now() - started;
  *release = true;
  EXPECT_FALSE(fetched);
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_EQ(config.display_name, "");  // the late answer changes nothing
}

}  // namespace
