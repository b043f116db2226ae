// The layout rules (fixed sizes, paddings, equal shares, hidden children,
// floating children) checked on the skin's own layouts, as rectangles of
// the controls the windows' code and the user work with.
#include <gtest/gtest.h>

#include "kits/ui/button.h"
#include "kits/ui/container.h"
#include "kits/ui/label.h"
#include "kits/ui/tests/test_skin.h"

namespace DuiLib {
namespace {

using ui_test::BuildSourceLayout;
using ui_test::Relayout;

struct ExpectedRect {
  const wchar_t* name;
  RECT rect;
};

Control* Find(BuiltLayout& layout, const wchar_t* name) {
  Control* control = FindControlByName(layout.root.get(), name);
  if (!control) ADD_FAILURE() << "no control " << testing::PrintToString(std::wstring(name));
  return control;
}

void ExpectRects(BuiltLayout& layout, std::initializer_list<ExpectedRect> expected) {
  for (const auto& [name, rect] : expected) {
    const Control* control = Find(layout, name);
    if (!control) continue;
    const RECT& got = control->GetPos();
    EXPECT_TRUE(got.left == rect.left && got.top == rect.top && got.right == rect.right && got.bottom == rect.bottom)
        << testing::PrintToString(std::wstring(name)) << " is at [" << got.left << "," << got.top << "," << got.right
        << "," << got.bottom << "], expected [" << rect.left << "," << rect.top << "," << rect.right << ","
        << rect.bottom << "]";
  }
}

// What the main window does to its title bar when it starts.
void StartMainWindow(BuiltLayout& layout) {
  Find(layout, L"title_tag_label")->SetVisible(false);
  Find(layout, L"mini_btn")->SetPadding(RECT{340, 16, 0, 0});
  Find(layout, L"main_logo_tag_label")->SetVisible(false);
  Relayout(layout);
}

TEST(LayoutTest, MainWindowStartCard) {
  auto layout = BuildSourceLayout("pellor_install_ui.xml");
  StartMainWindow(layout);
  ExpectRects(layout, {
                          {L"display_card", {0, 0, 664, 355}},
                          {L"service_notice_label", {112, 18, 262, 34}},
                          {L"mini_btn", {602, 16, 618, 32}},
                          {L"close_btn", {634, 16, 650, 32}},
                          {L"main_logo_card", {0, 100, 664, 260}},
                          {L"install_btn", {258, 284, 406, 326}},
                          {L"install_start_card", {0, 427, 664, 449}},
                          {L"authorize_option", {32, 430, 48, 446}},
                          {L"agreement_label", {132, 427, 196, 449}},
                          {L"policy_label", {196, 427, 260, 449}},
                          {L"expand_btn", {522, 431, 538, 447}},
                          {L"expand_label", {546, 427, 640, 449}},
                      });
}

TEST(LayoutTest, MainWindowCustomCardWithItsFloatingBrowseButton) {
  auto layout = BuildSourceLayout("pellor_install_ui.xml");
  StartMainWindow(layout);
  Find(layout, L"custom_install_card")->SetVisible(true);
  Relayout(layout, SIZE{664, 580});
  ExpectRects(layout, {
                          {L"install_start_card", {0, 427, 664, 449}},
                          {L"custom_install_card", {0, 461, 664, 580}},
                          {L"browse_label", {32, 461, 664, 483}},
                          {L"install_path_edit", {32, 491, 632, 523}},
                          {L"browse_btn", {558, 493, 630, 521}},
                          {L"start_menu_option", {32, 538, 48, 554}},
                          {L"desktop_link_option", {184, 538, 200, 554}},
                          {L"auto_start_option", {350, 538, 366, 554}},
                      });

  // Without the folder choice the options move up by the 52 pixels taken off.
  Find(layout, L"browse_label")->SetVisible(false);
  Find(layout, L"browse_layout")->SetVisible(false);
  Relayout(layout, SIZE{664, 528});
  ExpectRects(layout, {{L"start_menu_option", {32, 476, 48, 492}}});
}

TEST(LayoutTest, MainWindowInstallingCard) {
  auto layout = BuildSourceLayout("pellor_install_ui.xml");
  StartMainWindow(layout);
  for (const wchar_t* name : {L"main_display_card", L"install_start_card"}) Find(layout, name)->SetVisible(false);
  for (const wchar_t* name : {L"installing_display_card", L"installing_card"}) Find(layout, name)->SetVisible(true);
  Relayout(layout);
  ExpectRects(layout, {
                          {L"installing_display_card", {0, 32, 664, 355}},
                          {L"carousel_0_btn", {305, 332, 317, 344}},
                          {L"carousel_3_btn", {344, 332, 356, 344}},
                          {L"installing_card", {0, 387, 664, 449}},
                          {L"installing_precent_label", {32, 387, 542, 409}},
                          {L"feedback_icon", {542, 387, 559, 404}},
                          {L"feedback_label", {561, 387, 636, 409}},
                          {L"installing_progress", {32, 417, 632, 423}},
                          {L"installing_brand_hint", {32, 431, 646, 449}},
                      });
}

TEST(LayoutTest, MessageBoxButtonsAloneAndTogether) {
  auto layout = BuildSourceLayout("pellor_install_messagebox.xml");
  // The title and the button row share what the fixed rows leave, 44 each.
  ExpectRects(layout, {
                          {L"close_btn", {432, 16, 448, 32}},
                          {L"title_label", {32, 34, 464, 78}},
                          {L"content_label", {32, 86, 432, 164}},
                          {L"feedback_icon", {32, 176, 49, 193}},
                          {L"feedback_label", {51, 176, 126, 193}},
                          {L"confirm_btn", {212, 164, 324, 204}},
                          {L"cancel_btn", {332, 164, 444, 204}},
                      });

  // Confirm alone takes the right-hand place.
  Find(layout, L"cancel_btn")->SetVisible(false);
  Find(layout, L"confirm_btn")->SetPadding(RECT{196, 0, 0, 0});
  Relayout(layout);
  ExpectRects(layout, {{L"confirm_btn", {322, 164, 434, 204}}, {L"feedback_label", {51, 176, 126, 193}}});

  // Cancel alone keeps its place after the hidden confirm button's space.
  auto cancel_only = BuildSourceLayout("pellor_install_messagebox.xml");
  Find(cancel_only, L"confirm_btn")->SetVisible(false);
  Relayout(cancel_only);
  ExpectRects(cancel_only, {{L"cancel_btn", {134, 164, 246, 204}}});
}

TEST(LayoutTest, FeedbackBoxIsWiderThanItsBackground) {
  auto layout = BuildSourceLayout("pellor_install_feedback_box.xml");
  EXPECT_EQ(layout.window.size.cx, 474);
  ExpectRects(layout, {
                          {L"close_btn", {432, 16, 448, 32}},
                          {L"diagnosis_option", {32, 176, 48, 192}},
                          {L"diagnosis_label", {50, 176, 190, 193}},
                          {L"joinxv_btn", {220, 164, 332, 204}},
                          {L"forum_btn", {340, 164, 452, 204}},
                      });
}

TEST(LayoutTest, NegativePaddingLaysTheIconFrameOverTheIcon) {
  auto layout = BuildSourceLayout("pellor_install_sdk_ui.xml");
  ExpectRects(layout, {{L"app_label", {251, 156, 355, 260}}, {L"app_label_background", {251, 156, 355, 260}}});
}

TEST(LayoutTest, WindowFontsTextAndInitialStatesFromTheLayout) {
  auto layout = BuildSourceLayout("pellor_install_ui.xml");
  EXPECT_EQ(layout.window.caption.bottom, 48);
  EXPECT_EQ(layout.window.round_corner.cx, 4);
  const FontDefinition* bold = layout.fonts.Definition(2);
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->face, L"微软雅黑");
  EXPECT_EQ(bold->size, 18);
  EXPECT_TRUE(bold->bold);
  ASSERT_TRUE(layout.fonts.Definition(4));
  EXPECT_EQ(layout.fonts.Definition(4)->size, 11);
  EXPECT_FALSE(layout.fonts.Definition(4)->bold);

  const auto* install = dynamic_cast<Button*>(Find(layout, L"install_btn"));
  ASSERT_TRUE(install);
  EXPECT_EQ(install->GetText(), L"立即安装");
  EXPECT_EQ(install->GetTextColor(), 0xFFA9A9A9u);
  EXPECT_FALSE(install->IsEnabled());
  EXPECT_EQ(install->GetNormalImage(), L"img/main_btn_disable.png");
  EXPECT_EQ(Find(layout, L"service_notice_label")->GetTextColor(), 0xFF858585u);
  EXPECT_FALSE(Find(layout, L"install_path_edit")->IsEnabled());
  EXPECT_FALSE(Find(layout, L"custom_install_card")->IsVisible());
  for (const wchar_t* name : {L"start_menu_option", L"desktop_link_option", L"auto_start_option"}) {
    const auto* option = dynamic_cast<Option*>(Find(layout, name));
    ASSERT_TRUE(option);
    EXPECT_TRUE(option->IsSelected());
  }
  EXPECT_FALSE(dynamic_cast<Option*>(Find(layout, L"authorize_option"))->IsSelected());
}

TEST(LayoutTest, RefusesLayoutsItCannotUse) {
  const char* cases[] = {
      "",
      "<Window size=\"10,10\">",
      "<Dialog size=\"10,10\"><VerticalLayout /></Dialog>",
      "<Window size=\"10,10\"></Window>",
      "<Window size=\"ten\"><VerticalLayout /></Window>",
      "<Window size=\"10,10\"><VerticalLayout><Slider /></VerticalLayout></Window>",
      "<Window size=\"10,10\"><VerticalLayout><Label><Label /></Label></VerticalLayout></Window>",
      "<Window size=\"10,10\"><VerticalLayout /><VerticalLayout /></Window>",
      "<Window size=\"10,10\"><Font id=\"0\" size=\"x\" name=\"a\" /><VerticalLayout /></Window>",
  };
  for (const char* xml : cases) {
    std::string error;
    EXPECT_FALSE(BuildLayout(xml, error)) << xml;
    EXPECT_FALSE(error.empty()) << xml;
  }
  std::string deep = "<Window size=\"10,10\">";
  for (int i = 0; i < 100; ++i) deep += "<VerticalLayout>";
  for (int i = 0; i < 100; ++i) deep += "</VerticalLayout>";
  deep += "</Window>";
  std::string error;
  EXPECT_FALSE(BuildLayout(deep, error));
}

}  // namespace
}  // namespace DuiLib
