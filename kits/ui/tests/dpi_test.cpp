// The windows on displays set above 96 DPI: every control sits at its
// layout rectangle times the scale, fonts, corners and the drag strip grow
// with it, text keeps all of its ink, pictures are resampled smoothly, and
// real clicks land on the controls where they are drawn. Windows made here
// take the DPI a test sets; the installer takes the system's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/text_encoding.h"
#include "kits/ui/button.h"
#include "kits/ui/container.h"
#include "kits/ui/test_driver.h"
#include "kits/ui/tests/test_skin.h"
#include "kits/ui/tests/zip_builder.h"
#include "kits/ui/ui_resources.h"
#include "kits/ui/window_impl_base.h"

namespace DuiLib {
namespace {

constexpr DWORD kMainStyle = 0x86C80000;  // popup, caption, system menu, clip children and siblings
constexpr DWORD kWait = 5000;

class ScaledWindow : public WindowImplBase {
 public:
  explicit ScaledWindow(std::wstring skin_file) : skin_file_(std::move(skin_file)) {}
  std::vector<std::string> clicks;
  std::function<void(ScaledWindow&)> on_init;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"ui_dpi_test_window"; }
  std::wstring GetSkinFile() override { return skin_file_; }
  void InitWindow() override {
    if (on_init) on_init(*this);
  }
  void Notify(Notification& msg) override {
    if (msg.type == kNotifyClick && msg.sender) clicks.push_back(WideToUtf8(msg.sender->GetName()));
  }

 private:
  std::wstring skin_file_;
};

// Windows made while it lives are drawn at `dpi`.
class ScopedDpi {
 public:
  explicit ScopedDpi(int dpi) { UiResources::Instance().SetDpiForTesting(dpi); }
  ~ScopedDpi() { UiResources::Instance().SetDpiForTesting(0); }
};

// Creates the window at `dpi`, hidden, and lays it out.
bool CreateAt(ScaledWindow& window, int dpi) {
  ScopedDpi at(dpi);
  if (!window.Create(nullptr, L"MorvaleKro", kMainStyle, 0)) return false;
  window.controls().EnsureLayout();
  return true;
}

// What the main window does to its title bar when it starts.
void StartTitleBar(ScaledWindow& window) {
  window.FindControl<Control>(L"title_tag_label")->SetVisible(false);
  window.FindControl<Control>(L"mini_btn")->SetPadding(RECT{340, 16, 0, 0});
  window.FindControl<Control>(L"main_logo_tag_label")->SetVisible(false);
}

// The custom card as the main window shows it, 580 high.
void OpenCustomCard(ScaledWindow& window) {
  window.FindControl<Control>(L"custom_install_card")->SetVisible(true);
  window.ResizeClient(664, 580);
}

SIZE ClientSize(const WindowImplBase& window) {
  RECT client{};
  GetClientRect(window.GetHWND(), &client);
  return SIZE{client.right, client.bottom};
}

std::string Text(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

RECT Times(const RECT& r, int dpi) {
  return RECT{MulDiv(r.left, dpi, 96), MulDiv(r.top, dpi, 96), MulDiv(r.right, dpi, 96), MulDiv(r.bottom, dpi, 96)};
}

// Every control of `scaled`, beside the same control of `plain` (drawn at
// 96 DPI): named, placed, and with its rectangle in both units.
void ExpectScaledTree(const Control& plain, const Control& scaled, int dpi) {
  const std::string name = WideToUtf8(plain.GetName());
  EXPECT_EQ(Text(scaled.GetPos()), Text(Times(plain.GetPos(), dpi))) << name << " at " << dpi;
  EXPECT_EQ(Text(scaled.GetLayoutPos()), Text(plain.GetPos())) << name << " at " << dpi;
  const auto* plain_container = dynamic_cast<const Container*>(&plain);
  const auto* scaled_container = dynamic_cast<const Container*>(&scaled);
  ASSERT_EQ(plain_container == nullptr, scaled_container == nullptr) << name;
  if (!plain_container) return;
  ASSERT_EQ(plain_container->GetCount(), scaled_container->GetCount()) << name;
  for (size_t i = 0; i < plain_container->GetCount(); ++i) {
    ExpectScaledTree(*plain_container->GetItemAt(i), *scaled_container->GetItemAt(i), dpi);
  }
}

class DpiTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ui_test::LoadTestSkin()); }
};

TEST_F(DpiTest, EveryControlSitsAtItsLayoutRectangleTimesTheScale) {
  const struct {
    const char* name;
    const wchar_t* file;
    std::function<void(ScaledWindow&)> prepare;
    SIZE size;  // layout units
  } layouts[] = {
      {"main window, start card", L"pellor_install_ui.xml", StartTitleBar, {664, 480}},
      {"main window, custom card with its floating browse button",
       L"pellor_install_ui.xml",
       [](ScaledWindow& w) {
         StartTitleBar(w);
         OpenCustomCard(w);
       },
       {664, 580}},
      {"message box", L"pellor_install_messagebox.xml", nullptr, {464, 220}},
      {"feedback box", L"pellor_install_feedback_box.xml", nullptr, {474, 220}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ScaledWindow plain(layout.file);
    plain.on_init = layout.prepare;
    ASSERT_TRUE(CreateAt(plain, 96));
    for (const int dpi : {120, 144, 168, 192}) {
      ScaledWindow scaled(layout.file);
      scaled.on_init = layout.prepare;
      ASSERT_TRUE(CreateAt(scaled, dpi));
      EXPECT_EQ(scaled.scale().dpi(), dpi);
      const SIZE client = ClientSize(scaled);
      EXPECT_EQ(client.cx, MulDiv(layout.size.cx, dpi, 96));
      EXPECT_EQ(client.cy, MulDiv(layout.size.cy, dpi, 96));
      ExpectScaledTree(*plain.controls().GetRoot(), *scaled.controls().GetRoot(), dpi);
    }
  }
}

TEST_F(DpiTest, TheMainWindowsControlsAtOneAndAHalfAndTwiceTheSize) {
  const struct {
    int dpi;
    const wchar_t* control;
    RECT rect;
  } cases[] = {
      {144, L"close_btn", {951, 24, 975, 48}},        {192, L"close_btn", {1268, 32, 1300, 64}},
      {144, L"install_btn", {387, 426, 609, 489}},    {192, L"install_btn", {516, 568, 812, 652}},
      {144, L"authorize_option", {48, 645, 72, 669}}, {192, L"mini_btn", {1204, 32, 1236, 64}},
      {144, L"browse_btn", {837, 740, 945, 782}},     {192, L"browse_btn", {1116, 986, 1260, 1042}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.control) + " at " + std::to_string(c.dpi));
    ScaledWindow window(L"pellor_install_ui.xml");
    window.on_init = [](ScaledWindow& w) {
      StartTitleBar(w);
      OpenCustomCard(w);
    };
    ASSERT_TRUE(CreateAt(window, c.dpi));
    EXPECT_EQ(Text(window.FindControl<Control>(c.control)->GetPos()), Text(c.rect));
  }
}

TEST_F(DpiTest, FontsAreMadeForTheScale) {
  FontTable fonts;
  ASSERT_TRUE(fonts.Add(1, FontDefinition{L"Tahoma", 14, false}));
  ASSERT_TRUE(fonts.Add(2, FontDefinition{L"Tahoma", 18, true}));
  const auto height = [&fonts](int id) {
    LOGFONTW font{};
    GetObjectW(fonts.Get(id), sizeof font, &font);
    return font.lfHeight;
  };
  EXPECT_EQ(height(1), -14);
  fonts.SetScale(UiScale(144));
  EXPECT_EQ(height(1), -21);
  EXPECT_EQ(height(2), -27);
  EXPECT_EQ(fonts.Definition(2)->size, 18) << "the definition stays in layout units";
  ASSERT_TRUE(fonts.Add(3, FontDefinition{L"Tahoma", 12, false}));
  EXPECT_EQ(height(3), -18) << "a font added later takes the table's scale";
  ASSERT_TRUE(fonts.Add(4, FontDefinition{L"Tahoma", 11, false}));
  EXPECT_EQ(height(4), -16) << "16.5 pixels round down";
  fonts.SetScale(UiScale(192));
  EXPECT_EQ(height(1), -28);
  // Between the whole scales a height is never rounded up, or text sized to
  // fit its box at 96 DPI would outgrow the box.
  fonts.SetScale(UiScale(120));
  EXPECT_EQ(height(1), -17) << "17.5 pixels";
  EXPECT_EQ(height(2), -22) << "22.5 pixels";
  fonts.SetScale(UiScale(168));
  EXPECT_EQ(height(1), -24) << "24.5 pixels";
  EXPECT_EQ(height(4), -19) << "19.25 pixels";
}

// The width of a control's text drawn on one line in its font, beside the
// width of the box it is drawn in (both in device pixels).
struct TextFit {
  std::string name;
  int text = 0;
  int box = 0;
};

void CollectTextFits(const ControlHost& host, const Control& control, std::vector<TextFit>& fits) {
  if (!control.IsVisible()) return;
  if (!control.GetText().empty()) {
    HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, host.GetFont(control.GetFont()));
    SIZE extent{};
    GetTextExtentPoint32W(dc, control.GetText().c_str(), static_cast<int>(control.GetText().size()), &extent);
    SelectObject(dc, old);
    DeleteDC(dc);
    const RECT& pos = control.GetPos();
    const RECT padding = host.scale().ToDevice(control.GetTextPadding());
    fits.push_back({WideToUtf8(control.GetName().empty() ? control.GetText() : control.GetName()), extent.cx,
                    static_cast<int>((pos.right - padding.right) - (pos.left + padding.left))});
  }
  if (const auto* container = dynamic_cast<const Container*>(&control)) {
    for (size_t i = 0; i < container->GetCount(); ++i) CollectTextFits(host, *container->GetItemAt(i), fits);
  }
}

std::vector<TextFit> TextFits(ScaledWindow& window) {
  std::vector<TextFit> fits;
  CollectTextFits(window.controls(), *window.controls().GetRoot(), fits);
  return fits;
}

// The boxes of the windows are sized for their text at 96 DPI (the custom
// card's options exactly: eight characters of 14 pixels in 112); at 125 %,
// 150 %, 175 % and 200 % the same text still fits its scaled box.
TEST_F(DpiTest, TextThatFitsItsBoxAt96DpiFitsItAtEveryScale) {
  const auto fill_box = [](ScaledWindow& box) {
    box.FindControl<Control>(L"title_label")->SetText(L"退出安装");
    box.FindControl<Control>(L"content_label")->SetText(L"确定要退出安装MorvaleKro程序吗？");
    box.FindControl<Control>(L"confirm_btn")->SetText(L"退出");
    box.FindControl<Control>(L"cancel_btn")->SetText(L"取消");
  };
  const struct {
    const char* name;
    const wchar_t* file;
    std::function<void(ScaledWindow&)> prepare;
    const wchar_t* shot;
  } layouts[] = {
      {"main window, start card", L"pellor_install_ui.xml", StartTitleBar, nullptr},
      {"main window, custom card",
       L"pellor_install_ui.xml",
       [](ScaledWindow& w) {
         StartTitleBar(w);
         OpenCustomCard(w);
       },
       L"main_window_custom_card_"},
      {"message box", L"pellor_install_messagebox.xml", fill_box, nullptr},
      {"feedback box", L"pellor_install_feedback_box.xml", nullptr, nullptr},
  };
  int checked_at_96 = 0;
  std::vector<std::string> fitting_names;
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ScaledWindow plain(layout.file);
    plain.on_init = layout.prepare;
    ASSERT_TRUE(CreateAt(plain, 96));
    const std::vector<TextFit> at_96 = TextFits(plain);
    for (const int dpi : {120, 144, 168, 192}) {
      ScaledWindow scaled(layout.file);
      scaled.on_init = layout.prepare;
      ASSERT_TRUE(CreateAt(scaled, dpi));
      if (layout.shot) {
        ASSERT_TRUE(SaveWindowPng(scaled, ui_test::OutputPath(layout.shot + std::to_wstring(dpi) + L"dpi.png")));
      }
      const std::vector<TextFit> at_dpi = TextFits(scaled);
      ASSERT_EQ(at_dpi.size(), at_96.size());
      for (size_t i = 0; i < at_96.size(); ++i) {
        if (at_96[i].text > at_96[i].box) continue;  // wraps, or made to overflow
        if (dpi == 120) {
          ++checked_at_96;
          fitting_names.push_back(at_96[i].name);
        }
        EXPECT_LE(at_dpi[i].text, at_dpi[i].box)
            << at_96[i].name << " at " << dpi << " DPI (at 96: " << at_96[i].text << " in " << at_96[i].box << ")";
      }
    }
  }
  EXPECT_GT(checked_at_96, 20);
  for (const char* option : {"添加到快捷启动栏", "添加到桌面快捷方式", "开机自启动"}) {
    EXPECT_NE(std::find(fitting_names.begin(), fitting_names.end(), option), fitting_names.end()) << option;
  }
}

// The ink of a control's text: the pixels that change when the text goes.
struct Ink {
  int pixels = 0;
  RECT box{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
  int width() const { return pixels ? box.right - box.left : 0; }
  int height() const { return pixels ? box.bottom - box.top : 0; }
};

Ink InkOf(WindowImplBase& window, Control& control) {
  const SIZE size = window.controls().GetClientSize();
  Canvas with(size.cx, size.cy), without(size.cx, size.cy);
  window.Render(with);
  const std::wstring text = control.GetText();
  control.SetText(L"");
  window.Render(without);
  control.SetText(text);
  Ink ink;
  for (int y = 0; y < size.cy; ++y) {
    for (int x = 0; x < size.cx; ++x) {
      if (with.Pixel(x, y) == without.Pixel(x, y)) continue;
      ++ink.pixels;
      ink.box = RECT{std::min<LONG>(ink.box.left, x), std::min<LONG>(ink.box.top, y),
                     std::max<LONG>(ink.box.right, x + 1), std::max<LONG>(ink.box.bottom, y + 1)};
    }
  }
  return ink;
}

TEST_F(DpiTest, TextGrowsWithTheScaleAndKeepsAllOfItsInk) {
  const auto fill = [](ScaledWindow& box) {
    box.FindControl<Control>(L"title_label")->SetText(L"退出安装");
    box.FindControl<Control>(L"content_label")
        ->SetText(L"该目录位于机械硬盘D盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘C盘，以获得更流畅的体验。");
    box.FindControl<Control>(L"confirm_btn")->SetText(L"退出");
    box.FindControl<Control>(L"cancel_btn")->SetText(L"取消");
  };
  ScaledWindow plain(L"pellor_install_messagebox.xml");
  plain.on_init = fill;
  ASSERT_TRUE(CreateAt(plain, 96));
  ASSERT_TRUE(SaveWindowPng(plain, ui_test::OutputPath(L"message_box_96dpi.png")));
  for (const int dpi : {144, 192}) {
    ScaledWindow scaled(L"pellor_install_messagebox.xml");
    scaled.on_init = fill;
    ASSERT_TRUE(CreateAt(scaled, dpi));
    ASSERT_TRUE(SaveWindowPng(scaled, ui_test::OutputPath(L"message_box_" + std::to_wstring(dpi) + L"dpi.png")));
    const double factor = dpi / 96.0;
    for (const wchar_t* name : {L"title_label", L"content_label", L"confirm_btn", L"cancel_btn", L"feedback_label"}) {
      SCOPED_TRACE(WideToUtf8(name) + " at " + std::to_string(dpi));
      const Ink small = InkOf(plain, *plain.FindControl<Control>(name));
      const Ink large = InkOf(scaled, *scaled.FindControl<Control>(name));
      ASSERT_GT(small.pixels, 20);
      // Cut text would lose width, height or ink; a font left at its layout
      // size would not grow at all.
      EXPECT_NEAR(large.width(), small.width() * factor, 3 * factor);
      EXPECT_NEAR(large.height(), small.height() * factor, 3 * factor);
      EXPECT_GT(large.pixels, small.pixels * factor * factor * 0.7);
      const RECT& at_control = scaled.FindControl<Control>(name)->GetPos();
      EXPECT_GE(large.box.left, at_control.left);
      EXPECT_LE(large.box.right, at_control.right);
    }
  }
}

// Clicks the client point of the window through real mouse input; every
// event carries the point (see test_driver.cpp).
bool ClickClientPoint(HWND window, POINT point) {
  ClientToScreen(window, &point);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (WindowFromPoint(point) != window) return false;
  INPUT clicks[3] = {};
  const DWORD buttons[] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 3; ++i) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons[i];
    clicks[i].mi.dx = MulDiv(point.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    clicks[i].mi.dy = MulDiv(point.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  return SendInput(3, clicks, sizeof(INPUT)) == 3;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST_F(DpiTest, ClicksAndTheDragStripFollowTheScale) {
  // Where the controls lie at 96 DPI, and so in layout units.
  ScaledWindow plain(L"pellor_install_messagebox.xml");
  ASSERT_TRUE(CreateAt(plain, 96));
  const RECT confirm = plain.FindControl<Control>(L"confirm_btn")->GetPos();
  const RECT cancel = plain.FindControl<Control>(L"cancel_btn")->GetPos();
  const RECT close = plain.FindControl<Control>(L"close_btn")->GetPos();

  ScaledWindow box(L"pellor_install_messagebox.xml");
  ASSERT_TRUE(CreateAt(box, 192));
  box.CenterWindow();
  box.ShowWindow();
  ASSERT_TRUE(PumpMessagesUntil([&box] { return IsWindowVisible(box.GetHWND()) != FALSE; }, kWait));
  ASSERT_TRUE(SaveWindowPng(box, ui_test::OutputPath(L"message_box_192dpi_shown.png")));

  // Twice the layout's points: at 96 DPI each of them is beside the control,
  // or outside the window.
  for (const auto& [name, rect] : {std::pair{"confirm_btn", confirm}, std::pair{"cancel_btn", cancel}}) {
    SCOPED_TRACE(name);
    const POINT centre = Centre(rect);
    ASSERT_TRUE(ClickClientPoint(box.GetHWND(), POINT{centre.x * 2, centre.y * 2}));
    ASSERT_TRUE(PumpMessagesUntil([&box] { return !box.clicks.empty(); }, kWait));
    EXPECT_EQ(box.clicks, std::vector<std::string>{name});
    box.clicks.clear();
  }

  RECT frame{};
  GetWindowRect(box.GetHWND(), &frame);
  const auto hit = [&](HWND window, int x, int y) {
    return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(frame.left + x, frame.top + y));
  };
  EXPECT_EQ(hit(box.GetHWND(), 200, 50), HTCAPTION) << "the 32-unit strip is 64 pixels high";
  EXPECT_EQ(hit(box.GetHWND(), 200, 70), HTCLIENT);
  const POINT close_centre = Centre(close);
  EXPECT_EQ(hit(box.GetHWND(), close_centre.x * 2, close_centre.y * 2), HTCLIENT) << "over the close button";
}

// Whether any 2x2 block of the area, from its top-left corner on, holds
// more than one colour: a picture merely doubled has none.
int MixedBlocks(const Canvas& canvas, const RECT& area) {
  int mixed = 0;
  for (int y = area.top; y + 1 < area.bottom; y += 2) {
    for (int x = area.left; x + 1 < area.right; x += 2) {
      const uint32_t p = canvas.Pixel(x, y);
      if (canvas.Pixel(x + 1, y) != p || canvas.Pixel(x, y + 1) != p || canvas.Pixel(x + 1, y + 1) != p) ++mixed;
    }
  }
  return mixed;
}

TEST_F(DpiTest, PicturesAreResampledSmoothly) {
  ScaledWindow scaled(L"pellor_install_ui.xml");
  scaled.on_init = StartTitleBar;
  ASSERT_TRUE(CreateAt(scaled, 192));
  ASSERT_TRUE(SaveWindowPng(scaled, ui_test::OutputPath(L"main_window_start_card_192dpi.png")));
  const SIZE size = scaled.controls().GetClientSize();
  Canvas canvas(size.cx, size.cy);
  scaled.Render(canvas);
  // The close cross and the consent box: their edges fall between pixels.
  for (const wchar_t* name : {L"close_btn", L"authorize_option"}) {
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_GT(MixedBlocks(canvas, scaled.FindControl<Control>(name)->GetPos()), 8);
  }
}

// A 2x2 opaque white BMP.
std::string WhiteBmp() {
  std::string bmp = {'B', 'M'};
  const auto put = [&bmp](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(70, 4), put(0, 4), put(54, 4);                        // file header
  put(40, 4), put(2, 4), put(2, 4), put(1, 2), put(24, 2);  // info header: 2x2, 24 bits
  put(0, 4), put(16, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  for (int row = 0; row < 2; ++row) put(0xFFFFFF, 3), put(0xFFFFFF, 3), put(0, 2);
  return bmp;
}

TEST_F(DpiTest, TheRoundedCornersGrowWithTheScale) {
  ASSERT_TRUE(UiResources::Instance().SetSkinPackage(ui_test::BuildZip(
      {{"corner.xml", R"(<Window size="40,30" roundcorner="8,8"><VerticalLayout bkimage="white.bmp"/></Window>)"},
       {"white.bmp", WhiteBmp()}})));
  const auto alpha = [](int dpi, int x, int y) {
    ScaledWindow window(L"corner.xml");
    if (!CreateAt(window, dpi)) return -1;
    const SIZE size = window.controls().GetClientSize();
    Canvas canvas(size.cx, size.cy);
    window.Render(canvas);
    return static_cast<int>(canvas.Pixel(x, y) >> 24);
  };
  EXPECT_EQ(alpha(96, 2, 0), 255);
  EXPECT_EQ(alpha(192, 2, 0), 0) << "the corner is 16 pixels across at twice the scale";
  EXPECT_EQ(alpha(192, 79, 57), 0);
  EXPECT_EQ(alpha(192, 8, 8), 255);
  EXPECT_EQ(alpha(192, 40, 0), 255);
}

}  // namespace
}  // namespace DuiLib
