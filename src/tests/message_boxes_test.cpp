// The message box and the feedback box on the virtual display, driven
// through real mouse and keyboard input: buttons by the texts given, close
// codes, the feedback link that keeps the box open, the state message to the
// SDK host and which boxes send it, and what the boxes report.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "foundation/text_encoding.h"
#include "ipc/client_type.h"
#include "kits/ui/button.h"
#include "kits/ui/test_driver.h"
#include "src/config/global_config.h"
#include "src/events/card_ids.h"
#include "src/tool/installer_state.h"
#include "src/wrapper/box_observer.h"
#include "src/wrapper/feedback_tip_box.h"
#include "src/tests/window_test_support.h"
#include "src/wrapper/tiny_message_box.h"

namespace {

using namespace window_test;
using DuiLib::Button;
using DuiLib::WindowImplBase;

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSkin());
    GConfig->exit_code.Set(0);
    GConfig->sdk_product = "com.host.product";
    GConfig->install_duration = SystemDuration(123'450'000);  // 12345 ms
  }
  void TearDown() override {
    GConfig->sdk_product.clear();
    GConfig->install_duration = SystemDuration(0);
  }

  uint32_t ShowBox(std::string_view card, std::wstring_view confirm, std::wstring_view cancel) {
    return ShowTinyMessageBox(nullptr, card, cards::kInstalling, L"退出安装", L"确定要退出安装MorvaleKro程序吗？",
                              group_, confirm, cancel);
  }

  XVGroupCfg group_ = [] {
    XVGroupCfg group;
    group.xv_number = "42";
    group.xv_group_link = "https://127.0.0.1/group/42";
    return group;
  }();
  RecordedServices services_;
  BoxDriver boxes_;
  ReportCollector reports_;
};

struct Layout {
  bool confirm_shown;
  bool cancel_shown;
  LONG confirm_left_padding;
};

Layout LayoutOf(WindowImplBase& box) {
  auto* confirm = box.FindControl<Button>(L"confirm_btn");
  auto* cancel = box.FindControl<Button>(L"cancel_btn");
  return {confirm->IsShown(), cancel->IsShown(), confirm->GetPadding().left};
}

TEST_F(MessageBoxTest, ButtonsFollowTheTextsAndEachReturnsItsCode) {
  struct Case {
    const char* name;
    const wchar_t* confirm;
    const wchar_t* cancel;
    const wchar_t* press;  // null: closed by the system menu
    bool confirm_shown, cancel_shown;
    LONG confirm_padding;
    uint32_t code;
  };
  const Case cases[] = {
      {"box_two_buttons", L"退出", L"取消", L"confirm_btn", true, true, 86, kBoxConfirm},
      {"box_two_buttons_cancel", L"退出", L"取消", L"cancel_btn", true, true, 86, kBoxCancel},
      {"box_one_button", L"确认", L"", L"confirm_btn", true, false, 196, kBoxConfirm},
      {"box_no_buttons", L"", L"", L"close_btn", false, false, 196, kBoxClose},
      {"box_system_close", L"", L"", nullptr, false, false, 196, kBoxClosedOtherwise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout seen{};
    std::wstring confirm_text;
    boxes_.On(cards::kLiteVersionRefuse, [&](WindowImplBase& box) {
      seen = LayoutOf(box);
      confirm_text = box.FindControl<Button>(L"confirm_btn")->GetText();
      Screenshot(box, c.name);
      if (c.press) {
        DuiLib::ClickControl(box, c.press);
      } else {
        PostMessageW(box.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
    });
    EXPECT_EQ(ShowBox(cards::kLiteVersionRefuse, c.confirm, c.cancel), c.code);
    EXPECT_EQ(seen.confirm_shown, c.confirm_shown);
    EXPECT_EQ(seen.cancel_shown, c.cancel_shown);
    EXPECT_EQ(seen.confirm_left_padding, c.confirm_padding);
    if (c.confirm_shown) {
      EXPECT_EQ(confirm_text, c.confirm);
    }
  }
  EXPECT_TRUE(services_.log.sent.empty()) << "a refusal box tells the SDK host nothing";
}

TEST_F(MessageBoxTest, EscapeAndReturnAreIgnoredAndTheFeedbackLinkKeepsTheBoxOpen) {
  size_t feedback_clicks = 0;
  services_.log.on_call = [&](const std::string& call) {
    if (call.starts_with("group ")) ++feedback_clicks;
  };
  boxes_.On(cards::kInstallFailed, [&](WindowImplBase& box) {
    DuiLib::TypeKeysInto(box.GetHWND(), {VK_ESCAPE, VK_RETURN});
    ASSERT_TRUE(WaitForInputHandled());
    ASSERT_TRUE(DuiLib::ClickControl(box, L"feedback_label"));
    ASSERT_TRUE(DuiLib::PumpMessagesUntil([&] { return feedback_clicks == 1; }, 5000));
    ASSERT_TRUE(DuiLib::ClickControl(box, L"feedback_icon"));
    ASSERT_TRUE(DuiLib::PumpMessagesUntil([&] { return feedback_clicks == 2; }, 5000));
    EXPECT_TRUE(IsWindowVisible(box.GetHWND()));
    DuiLib::ClickControl(box, L"close_btn");
  });
  EXPECT_EQ(ShowBox(cards::kInstallFailed, L"确认", L""), kBoxClose);
  EXPECT_EQ(services_.log.calls, (std::vector<std::string>{"group https://127.0.0.1/group/42 copy",
                                                           "group https://127.0.0.1/group/42 copy"}));
  std::vector<std::string> clicked;
  for (const auto& event : EventsNamed(reports_, "dt_clck")) clicked.push_back(event.params.at("element_id"));
  EXPECT_EQ(clicked, (std::vector<std::string>{"feedback_label", "feedback_icon", "close_btn"}));
}

TEST_F(MessageBoxTest, ConfirmingABoxThatEndsTheInstallTellsTheSdkHostOnBothRoutes) {
  const char* expected_data = R"({"product_id":"com.host.product","state":"cancel_install"})";
  struct Case {
    const char* card;
    bool sends;
  };
  const Case cases[] = {
      {cards::kQuitInstall, true},    {cards::kInstallFailed, true},    {cards::kInstallAppFailed, true},
      {cards::kCheckEnvFailed, true}, {cards::kCheckEnvCancel, true},   {cards::kInstallSsdTip, false},
      {cards::kRemoveableTip, false}, {cards::kExistingInstall, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    services_.log.sent.clear();
    boxes_.On(c.card, Click(L"confirm_btn"));
    EXPECT_EQ(ShowBox(c.card, L"确认", L"取消"), kBoxConfirm);
    if (!c.sends) {
      EXPECT_TRUE(services_.log.sent.empty());
      continue;
    }
    ASSERT_EQ(services_.log.sent.size(), 2u);
    EXPECT_TRUE(services_.log.sent[0].global);
    EXPECT_FALSE(services_.log.sent[1].global);
    EXPECT_EQ(services_.log.sent[0].packet, services_.log.sent[1].packet);
    const ipc::IpcPacket& packet = *services_.log.sent[0].packet;
    EXPECT_EQ(packet.to, ipc::ClientType::kPckroSdk);
    EXPECT_EQ(packet.msg_id, 80005);
    EXPECT_EQ(packet.handle_self_ipc, std::optional<bool>(true));
    ASSERT_TRUE(packet.data.is_string());
    EXPECT_EQ(packet.data.get<std::string>(), expected_data);
  }
  // Cancelling the quit box sends nothing.
  services_.log.sent.clear();
  boxes_.On(cards::kQuitInstall, Click(L"cancel_btn"));
  EXPECT_EQ(ShowBox(cards::kQuitInstall, L"退出", L"取消"), kBoxCancel);
  EXPECT_TRUE(services_.log.sent.empty());
}

TEST(InstallerStateRecord, KeysInByteOrderAndTheWindowOnlyWhenSet) {
  EXPECT_EQ(nlohmann::json(InstallerState{"end_install", "p", 4660}).dump(),
            R"({"hwnd":4660,"product_id":"p","state":"end_install"})");
  EXPECT_EQ(nlohmann::json(InstallerState{"cancel_install", "", std::nullopt}).dump(),
            R"({"product_id":"","state":"cancel_install"})");
  const auto packet = BuildInstallerStatePacket({"start_install", "q", -1});
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->data.dump(), R"("{\"hwnd\":-1,\"product_id\":\"q\",\"state\":\"start_install\"}")");
  EXPECT_FALSE(BuildInstallerStatePacket({"start_install", "\xff", std::nullopt}));
}

TEST_F(MessageBoxTest, ABoxReportsItsExposureWithTheResultAndItsClicksUnderItsCards) {
  GConfig->exit_code.Set(kInstDownloadFailed);
  boxes_.On(cards::kQuitInstall, Click(L"confirm_btn"));
  EXPECT_EQ(ShowBox(cards::kQuitInstall, L"退出", L"取消"), kBoxConfirm);
  boxes_.On(cards::kInstallFailed, Click(L"confirm_btn"));
  EXPECT_EQ(ShowBox(cards::kInstallFailed, L"确认", L""), kBoxConfirm);
  GConfig->exit_code.Set(0);

  const std::vector<std::string> elements = {"close_btn", "confirm_btn", "cancel_btn", "feedback_label",
                                             "feedback_icon"};
  for (const char* name : {"dt_imp", "dt_imp_end"}) {
    SCOPED_TRACE(name);
    const auto events = EventsNamed(reports_, name);
    ASSERT_EQ(events.size(), 10u);
    for (size_t i = 0; i < events.size(); ++i) {
      const auto& p = events[i].params;
      EXPECT_EQ(p.at("card_id"), i < 5 ? cards::kQuitInstall : cards::kInstallFailed);
      EXPECT_EQ(p.at("element_id"), elements[i % 5]);
      EXPECT_EQ(p.at("source_card_id"), cards::kInstalling);
      EXPECT_EQ(p.at("error_code"), "2");
      EXPECT_EQ(p.at("page_id"), "popup_install");
      EXPECT_TRUE(p.contains("channel_id")) << "the common install keys";
      EXPECT_FALSE(p.contains("duration_time"));
    }
  }
  const auto clicks = EventsNamed(reports_, "dt_clck");
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].params.at("card_id"), cards::kQuitInstall);
  EXPECT_EQ(clicks[0].params.at("element_id"), "confirm_btn");
  EXPECT_EQ(clicks[0].params.at("duration_time"), "12345");
  EXPECT_EQ(clicks[1].params.at("card_id"), cards::kInstallFailed);
  EXPECT_FALSE(clicks[1].params.contains("duration_time")) << "only the quit box's confirmation carries it";
  // The box's end comes after its click.
  const auto all = reports_.names();
  EXPECT_EQ(std::find(all.begin(), all.end(), "dt_clck") - all.begin(), 5);
}

// A box shows first where it stays, with its texts: it is placed while hidden
// and its modal loop shows it. Shown at its creation, it sat in the screen's
// corner until it was centred, and a click meant for it landed elsewhere.
TEST_F(MessageBoxTest, EachBoxIsShownOnlyOncePlaced) {
  const struct {
    const char* name;
    std::function<uint32_t()> show;
  } cases[] = {
      {"message box", [this] { return ShowBox(cards::kQuitInstall, L"退出", L"取消"); }},
      {"feedback box", [this] { return ShowFeedbackTipBox(nullptr, cards::kInstalling, group_); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<bool> visible_before_loop, visible_in_loop;
    RECT placed{}, shown_at{};
    SetBoxObserverForTesting([&](WindowImplBase& box, std::string_view) {
      visible_before_loop = IsWindowVisible(box.GetHWND()) != FALSE;
      GetWindowRect(box.GetHWND(), &placed);
      box.RunOnWindowThread([&] {
        visible_in_loop = IsWindowVisible(box.GetHWND()) != FALSE;
        GetWindowRect(box.GetHWND(), &shown_at);
        DuiLib::ClickControl(box, L"close_btn");
      });
    });
    EXPECT_EQ(c.show(), kBoxClose);
    SetBoxObserverForTesting({});
    EXPECT_EQ(visible_before_loop, std::optional<bool>(false)) << "shown before its loop, while it was placed";
    EXPECT_EQ(visible_in_loop, std::optional<bool>(true));
    EXPECT_TRUE(EqualRect(&placed, &shown_at));
    MONITORINFO monitor{sizeof(monitor)};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    EXPECT_EQ(placed.left - work.left, work.right - placed.right) << "centred";
    EXPECT_EQ(placed.top - work.top, work.bottom - placed.bottom);
  }
}

class FeedbackBoxTest : public MessageBoxTest {};

TEST_F(FeedbackBoxTest, EachWayReturnsItsCodeAndReportsTheOptionAsItStood) {
  struct Case {
    const char* name;
    bool clear_option;
    const wchar_t* press;
    uint32_t code;
    const char* call;
    const char* element;
    const char* setup;
  };
  const Case cases[] = {
      {"feedback_box", false, L"joinxv_btn", kBoxConfirm, "group https://127.0.0.1/group/42 copy", "joinxv_btn",
       "enable"},
      {"feedback_box_forum", false, L"forum_btn", kBoxCancel, "forum copy", "forum_btn", "enable"},
      {"feedback_box_cleared", true, L"joinxv_btn", kBoxConfirm, "group https://127.0.0.1/group/42 nocopy",
       "joinxv_btn", "disable"},
      {"feedback_box_forum_cleared", true, L"forum_btn", kBoxCancel, "forum nocopy", "forum_btn", "disable"},
      {"feedback_box_close", false, L"close_btn", kBoxClose, nullptr, "close_btn", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.log.calls.clear();
    ReportCollector reports;
    boxes_.On(cards::kFeedbackTip, [&](WindowImplBase& box) {
      auto* option = box.FindControl<DuiLib::Option>(L"diagnosis_option");
      EXPECT_TRUE(option->IsSelected());
      if (c.clear_option) {
        ASSERT_TRUE(DuiLib::ClickControl(box, L"diagnosis_option"));
        ASSERT_TRUE(DuiLib::PumpMessagesUntil([&] { return !option->IsSelected(); }, 5000));
        // The label beside it does not toggle it.
        ASSERT_TRUE(DuiLib::ClickControl(box, L"diagnosis_label"));
        ASSERT_TRUE(WaitForInputHandled());
        EXPECT_FALSE(option->IsSelected());
      }
      Screenshot(box, c.name);
      DuiLib::ClickControl(box, c.press);
    });
    EXPECT_EQ(ShowFeedbackTipBox(nullptr, cards::kInstalling, group_), c.code);
    EXPECT_EQ(services_.log.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    const auto clicks = EventsNamed(reports, "dt_clck");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].params.at("card_id"), cards::kFeedbackTip);
    EXPECT_EQ(clicks[0].params.at("element_id"), c.element);
    EXPECT_EQ(clicks[0].params.at("source_card_id"), cards::kInstalling);
    if (c.setup) {
      EXPECT_EQ(clicks[0].params.at("setup"), c.setup);
    } else {
      EXPECT_FALSE(clicks[0].params.contains("setup"));
    }
    for (const char* name : {"dt_imp", "dt_imp_end"}) {
      std::vector<std::string> elements;
      for (const auto& event : EventsNamed(reports, name)) {
        elements.push_back(event.params.at("element_id"));
        EXPECT_EQ(event.params.at("source_card_id"), cards::kInstalling);
        EXPECT_EQ(event.params.at("error_code"), "0");
      }
      EXPECT_EQ(elements, (std::vector<std::string>{"close_btn", "joinxv_btn", "forum_btn"})) << name;
    }
  }
  EXPECT_TRUE(services_.log.sent.empty());
}

}  // namespace
