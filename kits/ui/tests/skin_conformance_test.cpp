// The skin package the program carries against what the windows' code
// relies on: every control it looks up exists with the kind it expects, and
// every image a layout or the code names is in the package, except the
// pictures the skin is known to lack.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/text_encoding.h"
#include "kits/ui/button.h"
#include "kits/ui/container.h"
#include "kits/ui/label.h"
#include "kits/ui/progress.h"
#include "kits/ui/required_controls.h"
#include "kits/ui/tests/test_skin.h"
#include "kits/ui/ui_resources.h"

namespace DuiLib {
namespace {

// Pairs a layout file in the package with the controls the windows look up in it. Each entry names
// a control and the kind it must have, and UnmetRequirements checks the two together.
struct SkinLayout {
  const wchar_t* file;
  std::vector<RequiredControl> controls;
};

// Built once on first call and handed out by reference, so both tests walk the same list. The SDK
// layout requires no controls; it is still built, and its images are collected.
const std::vector<SkinLayout>& LayoutsAndTheirControls() {
  static const std::vector<SkinLayout> layouts = {
      {L"pellor_install_ui.xml",
       {Require<Container>(L"main_card"), Require<Button>(L"close_btn"), Require<Container>(L"install_start_card"),
        Require<Button>(L"install_btn"), Require<Option>(L"authorize_option"), Require<Button>(L"agreement_label"),
        Require<Button>(L"policy_label"), Require<Container>(L"installing_card"),
        Require<Label>(L"installing_precent_label"), Require<Progress>(L"installing_progress"),
        Require<Container>(L"display_card"), Require<Button>(L"mini_btn"), Require<Container>(L"main_display_card"),
        Require<Container>(L"main_logo_card"), Require<Label>(L"title_tag_label"),
        Require<Label>(L"main_logo_tag_label"), Require<Container>(L"app_logo_card"), Require<Label>(L"app_label"),
        Require<Label>(L"app_install_name_label"), Require<Label>(L"app_install_tips_label"),
        Require<Container>(L"installing_display_card"), Require<Button>(L"carousel_0_btn"),
        Require<Button>(L"carousel_1_btn"), Require<Button>(L"carousel_2_btn"), Require<Button>(L"carousel_3_btn"),
        Require<Button>(L"expand_btn"), Require<Button>(L"expand_label"), Require<Container>(L"custom_install_card"),
        Require<Label>(L"browse_label"), Require<HorizontalLayout>(L"browse_layout"),
        Require<Edit>(L"install_path_edit"), Require<Button>(L"browse_btn"), Require<Option>(L"start_menu_option"),
        Require<Option>(L"desktop_link_option"), Require<Option>(L"auto_start_option"),
        Require<Container>(L"options_panel"), Require<Button>(L"feedback_icon"), Require<Button>(L"feedback_label"),
        Require<Button>(L"complete_btn"), Require<Label>(L"installing_brand_hint")}},
      {L"pellor_install_messagebox.xml",
       {Require<Button>(L"close_btn"), Require<Button>(L"confirm_btn"), Require<Button>(L"cancel_btn"),
        Require<Label>(L"title_label"), Require<Label>(L"content_label"), Require<Button>(L"feedback_icon"),
        Require<Button>(L"feedback_label")}},
      {L"pellor_install_feedback_box.xml",
       {Require<Button>(L"close_btn"), Require<Button>(L"joinxv_btn"), Require<Button>(L"forum_btn"),
        Require<Option>(L"diagnosis_option"), Require<Label>(L"content_label")}},
      {L"pellor_install_sdk_ui.xml", {}},
  };
  return layouts;
}

// Named by the main window's code, but never used: the completion card is
// never shown, and the skin has no such control.
constexpr const wchar_t* kControlsTheSkinLacks[] = {L"install_complete_card"};

// Pictures the skin names but does not carry; they draw nothing.
const std::set<std::string> kImagesTheSkinMayLack = {"img/kro.png", "img/kro_logo_tag_mirel.png",
                                                     "img/main_btn_disable.png", "img/main_btn_normal.png",
                                                     "img/main_btn_hover.png"};

// Pictures only the code names.
const std::vector<std::string> kImagesNamedByCode = {
    "img/bkg_main.png",          "img/bkg_custom_install.png",     "img/expand_down_btn_normal.png",
    "img/expand_down_btn_hover.png", "img/expand_up_btn_normal.png", "img/expand_up_btn_hover.png",
    "img/main_btn_normal.png",   "img/main_btn_hover.png",         "img/main_btn_disable.png",
    "img/main_app_btn_normal.png", "img/main_app_btn_hover.png",   "img/main_app_btn_disable.png",
    "img/carousel_0.png",        "img/carousel_1.png",             "img/carousel_2.png",
    "img/carousel_3.png",        "img/carousel_enable_btn.png",    "img/carousel_disable_btn.png"};

// Reads from the package loaded in SetUp, not from the source tree. A missing file, a file without
// the byte-order mark, or XML that does not build each records a failure here. The last two name
// the file. If the file is missing or the build fails, the result is a default BuiltLayout with an
// empty root, which the caller's ASSERT_TRUE(layout.root) then stops on.
BuiltLayout BuildPackagedLayout(const wchar_t* file) {
  const auto xml = UiResources::Instance().ReadSkinFile(file);
  EXPECT_TRUE(xml) << WideToUtf8(file);
  // Without the text there is nothing to check or build, so the empty layout is returned straight
  // away.
  if (!xml) return {};
  EXPECT_TRUE(xml->starts_with("\xEF\xBB\xBF")) << WideToUtf8(file) << " is not UTF-8 with a byte-order mark";
  std::string error;
  auto layout = BuildLayout(*xml, error);
  EXPECT_TRUE(layout) << WideToUtf8(file) << ": " << error;
  // Moves the tree out of the optional; on failure the empty layout goes back, and the error has
  // already been reported.
  return layout ? std::move(*layout) : BuiltLayout{};
}

// Walks the tree depth first and adds every image name a control carries, converted to UTF-8.
// Empty names are skipped, so a control without a picture adds nothing. The set merges duplicates,
// so an image that many controls name is checked once.
void CollectImages(const Control& control, std::set<std::string>& images) {
  const auto add = [&images](const std::wstring& image) {
    if (!image.empty()) images.insert(WideToUtf8(image));
  };
  add(control.GetBkImage());
  // The casts are separate checks, not a chain of else-ifs. A control that matches more than one
  // of them adds the images of each.
  if (const auto* button = dynamic_cast<const Button*>(&control)) {
    add(button->GetNormalImage());
    add(button->GetHotImage());
    add(button->GetPushedImage());
  }
  if (const auto* option = dynamic_cast<const Option*>(&control)) add(option->GetSelectedImage());
  if (const auto* progress = dynamic_cast<const Progress*>(&control)) add(progress->GetForeImage());
  // Recursing through every child reaches images in nested cards, whatever their depth.
  if (const auto* container = dynamic_cast<const Container*>(&control)) {
    for (size_t i = 0; i < container->GetCount(); ++i) CollectImages(*container->GetItemAt(i), images);
  }
}

class SkinConformanceTest : public testing::Test {
 protected:
  // Runs before each test. ASSERT_TRUE ends the test at once if the package cannot be loaded,
  // since every check below reads from it.
  void SetUp() override { ASSERT_TRUE(ui_test::LoadTestSkin()); }
};

TEST_F(SkinConformanceTest, EveryControlTheWindowsLookUpExistsWithItsKind) {
  for (const auto& [file, controls] : LayoutsAndTheirControls()) {
    // Tags every failure inside the loop with the layout's file name.
    SCOPED_TRACE(WideToUtf8(file));
    const BuiltLayout layout = BuildPackagedLayout(file);
    ASSERT_TRUE(layout.root);
    // Comparing with an empty vector makes gtest print every unmet requirement, not just a yes or
    // no.
    EXPECT_EQ(UnmetRequirements(layout.root.get(), controls), std::vector<std::string>{});
  }
  // The main layout is built again to show the listed controls really are absent. If the skin
  // gains one, this fails, so the list cannot go stale.
  const BuiltLayout main = BuildPackagedLayout(L"pellor_install_ui.xml");
  ASSERT_TRUE(main.root);
  for (const wchar_t* name : kControlsTheSkinLacks) EXPECT_FALSE(FindControlByName(main.root.get(), name));
}

TEST_F(SkinConformanceTest, EveryNamedImageIsInThePackageExceptTheKnownAbsences) {
  // Starts from the pictures named in code; the images of every layout are then merged in, and
  // duplicates collapse.
  std::set<std::string> named(kImagesNamedByCode.begin(), kImagesNamedByCode.end());
  for (const auto& [file, controls] : LayoutsAndTheirControls()) {
    const BuiltLayout layout = BuildPackagedLayout(file);
    ASSERT_TRUE(layout.root);
    CollectImages(*layout.root, named);
  }
  for (const std::string& image : named) {
    // The main_btn pictures appear both in the code's list and in the known absences, so they are
    // skipped here along with the layouts' missing pictures.
    if (kImagesTheSkinMayLack.count(image)) continue;
    // Names go back to wide text because the resource store is looked up by wide path.
    EXPECT_TRUE(UiResources::Instance().GetImage(Utf8ToWide(image))) << image << " is missing or unreadable";
  }
  // An absent picture gives nothing to draw rather than an error.
  EXPECT_FALSE(UiResources::Instance().GetImage(L"img/kro.png"));
}

}  // namespace
}  // namespace DuiLib
