// Screenshots of the main window's first card and of a message box, left in
// the test build folder to be looked at, with probes of a few points: what
// must be drawn is drawn (text in its colour, the close picture), the
// corners are clear, and the display shows what the window drew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kits/ui/button.h"
#include "kits/ui/image.h"
#include "kits/ui/test_driver.h"
#include "kits/ui/tests/test_skin.h"
#include "kits/ui/window_impl_base.h"

namespace DuiLib {
namespace {

class ScreenshotWindow : public WindowImplBase {
 public:
  explicit ScreenshotWindow(std::wstring file) : file_(std::move(file)) {}
  std::function<void()> on_init;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"ui_screenshot_window"; }
  std::wstring GetSkinFile() override { return file_; }
  void InitWindow() override {
    if (on_init) on_init();
  }

 private:
  std::wstring file_;
};

Image ReadPng(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = DecodeImage(bytes);
  return image ? std::move(*image) : Image{};
}

uint32_t At(const Image& image, int x, int y) { return image.pixels[static_cast<size_t>(y) * image.width + x]; }

int ChannelDistance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8) most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return most;
}

// Renders the window as it is and again with `change` applied (then undone),
// and returns the pixel inside `area` that changed most, with how many did.
struct Difference {
  int changed = 0;
  uint32_t strongest = 0;
};

Difference DrawnBy(WindowImplBase& window, const RECT& area, const std::function<void(bool)>& change) {
  const SIZE size = window.controls().GetClientSize();
  Canvas with(size.cx, size.cy), without(size.cx, size.cy);
  window.Render(with);
  change(true);
  window.Render(without);
  change(false);
  Difference difference;
  int largest = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const int distance = ChannelDistance(with.Pixel(x, y), without.Pixel(x, y));
      if (distance == 0) continue;
      ++difference.changed;
      if (distance > largest) {
        largest = distance;
        difference.strongest = with.Pixel(x, y);
      }
    }
  }
  return difference;
}

TEST(ScreenshotTest, MainWindowFirstCard) {
  ASSERT_TRUE(ui_test::LoadTestSkin());
  ScreenshotWindow window(L"pellor_install_ui.xml");
  window.on_init = [&window] {
    window.FindControl<Control>(L"title_tag_label")->SetVisible(false);
    window.FindControl<Control>(L"mini_btn")->SetPadding(RECT{340, 16, 0, 0});
    window.FindControl<Control>(L"main_logo_tag_label")->SetVisible(false);
  };
  // Low on the display, away from the middle where other programs' boxes show.
  ASSERT_TRUE(window.Create(nullptr, L"MorvaleKro", 0x86C80000, 0, 0, 280, 664, 480));
  window.ShowWindow();
  SetWindowPos(window.GetHWND(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  const std::wstring path = ui_test::OutputPath(L"main_window_start_card.png");
  ASSERT_TRUE(SaveWindowPng(window, path));
  const Image shot = ReadPng(path);
  ASSERT_EQ(shot.width, 664);
  ASSERT_EQ(shot.height, 480);

  // Rounded corners are clear; the card itself is opaque.
  EXPECT_EQ(At(shot, 0, 0) >> 24, 0u);
  EXPECT_EQ(At(shot, 663, 479) >> 24, 0u);
  EXPECT_EQ(At(shot, 8, 240) >> 24, 255u);
  EXPECT_EQ(At(shot, 332, 200) >> 24, 255u);

  // The disabled install button shows its text in grey, without a picture.
  auto* install = window.FindControl<Button>(L"install_btn");
  const auto text = DrawnBy(window, install->GetPos(), [&](bool clear) { install->SetText(clear ? L"" : L"立即安装"); });
  EXPECT_GT(text.changed, 30);
  EXPECT_LE(ChannelDistance(text.strongest, 0xFFA9A9A9), 24) << std::hex << text.strongest;

  auto* notice = window.FindControl<Control>(L"service_notice_label");
  const std::wstring notice_text = notice->GetText();
  const auto notice_drawn =
      DrawnBy(window, notice->GetPos(), [&](bool clear) { notice->SetText(clear ? L"" : notice_text); });
  EXPECT_GT(notice_drawn.changed, 30);
  EXPECT_LE(ChannelDistance(notice_drawn.strongest, 0xFF858585), 24) << std::hex << notice_drawn.strongest;

  auto* close = window.FindControl<Button>(L"close_btn");
  const std::wstring close_image = close->GetNormalImage();
  const auto close_drawn =
      DrawnBy(window, close->GetPos(), [&](bool clear) { close->SetNormalImage(clear ? L"" : close_image); });
  EXPECT_GT(close_drawn.changed, 10);

  // The display shows what the window drew.
  RECT on_screen{};
  GetWindowRect(window.GetHWND(), &on_screen);
  const uint32_t expected = At(shot, 600, 300) & 0xFFFFFF;
  const auto screen_matches = [&] {
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, on_screen.left + 600, on_screen.top + 300);
    ReleaseDC(nullptr, screen);
    const uint32_t rgb = GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c);
    return rgb == expected;
  };
  EXPECT_TRUE(PumpMessagesUntil(screen_matches, 5000));
}

TEST(ScreenshotTest, MessageBoxWithTwoButtons) {
  ASSERT_TRUE(ui_test::LoadTestSkin());
  ScreenshotWindow box(L"pellor_install_messagebox.xml");
  box.on_init = [&box] {
    box.FindControl<Control>(L"title_label")->SetText(L"退出安装");
    box.FindControl<Control>(L"content_label")
        ->SetText(L"该目录位于机械硬盘D盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘C盘，以获得更流畅的体验。"
                  L"The folder is on hard disk D: the apps may stutter; solid-state disk C: is advised.");
    box.FindControl<Control>(L"confirm_btn")->SetText(L"退出");
    box.FindControl<Control>(L"cancel_btn")->SetText(L"取消");
  };
  ASSERT_TRUE(box.Create(nullptr, L"MorvaleKro", 0x86C80000, 0x100));
  const std::wstring path = ui_test::OutputPath(L"message_box.png");
  ASSERT_TRUE(SaveWindowPng(box, path));
  const Image shot = ReadPng(path);
  ASSERT_EQ(shot.width, 464);
  // The long content wraps onto more than one line inside its 78 pixels,
  // whichever font draws it.
  auto* content = box.FindControl<Control>(L"content_label");
  const RECT& r = content->GetPos();
  const std::wstring text = content->GetText();
  const RECT second_line{r.left, r.top + 24, r.right, r.bottom};
  EXPECT_GT(DrawnBy(box, second_line, [&](bool clear) { content->SetText(clear ? L"" : text); }).changed, 30);
}

}  // namespace
}  // namespace DuiLib
