// Windows of the skin on the virtual display, driven through real mouse and
// keyboard input: creation, clicks and option order, hot and pushed states,
// control timers, the modal loop, keys that must not close a box, the drag
// strip, centring, staying inside the work area when growing, the icon,
// posted work from other threads, and what a skin without a needed control
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text_encoding.h"
#include "kits/ui/button.h"
#include "kits/ui/posted_messages.h"
#include "kits/ui/test_driver.h"
#include "kits/ui/tests/test_skin.h"
#include "kits/ui/ui_resources.h"
#include "kits/ui/window_impl_base.h"
#include "tests/support/test_product.h"

namespace DuiLib {
namespace {

constexpr DWORD kMainStyle = 0x86C80000;  // popup, caption, system menu, clip children and siblings
constexpr DWORD kBoxStyle = 0x96C80000;   // the same, visible
constexpr DWORD kBoxExStyle = 0x00000100;
// The time limit handed to every PumpMessagesUntil wait below.
constexpr DWORD kWait = 5000;

// A window of one of the skin's layouts that records what it is told.
class SkinWindow : public WindowImplBase {
 public:
  // The required list is what GetRequiredControls gives the base class. The last test shows Create
  // failing when one of its controls is absent or of another kind. With the default empty list, no
  // control is checked.
  explicit SkinWindow(std::wstring skin_file, std::vector<RequiredControl> required = {})
      : skin_file_(std::move(skin_file)), required_(std::move(required)) {}

  // "<type> <sender>" and, for options, " selected=<0|1>" as it stood when told.
  std::vector<std::string> events;
  // Every WM_KEYDOWN that reaches MessageHandler, recorded before the base class sees it.
  std::vector<WPARAM> keys_filtered;
  // WM_KEYDOWN and every message at or above WM_USER that reaches HandleCustomMessage. The Escape
  // test expects no key to arrive here.
  std::vector<UINT> custom_messages;
  // Hooks a test sets before Create or before the messages arrive. on_init runs from InitWindow.
  // on_notify runs after the event is recorded. on_custom runs only for messages at or above
  // WM_USER.
  std::function<void()> on_init;
  std::function<void(Notification&)> on_notify;
  std::function<void(UINT, WPARAM)> on_custom;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"ui_test_window"; }
  std::wstring GetSkinFile() override { return skin_file_; }
  std::vector<RequiredControl> GetRequiredControls() const override { return required_; }
  void InitWindow() override {
    if (on_init) on_init();
  }
  void Notify(Notification& msg) override {
    // A notification without a sender is recorded with "?" rather than dereferencing null.
    std::string event = WideToUtf8(msg.type) + " " + (msg.sender ? WideToUtf8(msg.sender->GetName()) : "?");
    // The option's state is read when the notification arrives. This lets a test see whether a
    // click was reported before or after the option toggled.
    if (const auto* option = dynamic_cast<Option*>(msg.sender)) event += option->IsSelected() ? " selected=1" : " selected=0";
    // The timer id is appended so that two timers on one control can be counted apart.
    if (msg.type == kNotifyTimer) event += " id=" + std::to_string(msg.wparam);
    events.push_back(event);
    if (on_notify) on_notify(msg);
  }
  LRESULT MessageHandler(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override {
    // The key is only recorded; the base class still handles it, so the window behaves as it would
    // untested.
    if (message == WM_KEYDOWN) keys_filtered.push_back(wparam);
    return WindowImplBase::MessageHandler(message, wparam, lparam, handled);
  }
  LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override {
    if (message == WM_KEYDOWN || message >= WM_USER) custom_messages.push_back(message);
    // Only WM_USER and above are marked handled, and only when a hook is set. Everything else,
    // keys included, stays unhandled, and 0 is returned either way.
    if (on_custom && message >= WM_USER) {
      on_custom(message, wparam);
      handled = true;
    }
    return 0;
  }

 private:
  std::wstring skin_file_;
  std::vector<RequiredControl> required_;
};

// Counts exact matches of the whole event string. "timer close_btn id=7" does not match "timer
// close_btn id=8".
size_t Count(const std::vector<std::string>& events, const std::string& event) {
  return std::count(events.begin(), events.end(), event);
}

bool Has(const std::vector<std::string>& events, const std::string& event) { return Count(events, event) > 0; }

// The changes the main window makes to its title bar when it starts.
void StartTitleBar(SkinWindow& window) {
  // The result is dereferenced without a check. The conformance test is what keeps these controls
  // in the skin.
  window.FindControl<Control>(L"title_tag_label")->SetVisible(false);
  window.FindControl<Control>(L"mini_btn")->SetPadding(RECT{340, 16, 0, 0});
  window.FindControl<Control>(L"main_logo_tag_label")->SetVisible(false);
}

class WindowTest : public testing::Test {
 protected:
  // Runs before each test. The package is loaded again even after a test has removed it.
  void SetUp() override { ASSERT_TRUE(ui_test::LoadTestSkin()); }

  // The main window, shown low on the display: the controls clicked here and
  // in the boxes centred on it lie outside the middle, where other programs'
  // message boxes appear.
  void OpenMain() {
    main_.on_init = [this] { StartTitleBar(main_); };
    // Going by the first test, 664 by 480 becomes the client size.
    ASSERT_TRUE(main_.Create(nullptr, L"MorvaleKro", kMainStyle, 0, 0, 280, 664, 480));
    main_.ShowWindow();
    // ShowWindow's effect is only seen once messages are pumped, so the test waits for visibility
    // before driving input.
    ASSERT_TRUE(PumpMessagesUntil([this] { return IsWindowVisible(main_.GetHWND()) != FALSE; }, kWait));
  }

  // Finds the first dump line holding the name in quotes and returns it from that quote to the
  // line's end. Searching with the quotes means "close_btn" cannot match a longer name that
  // contains it. It returns "" when the name is absent, and the rest of the dump when the match
  // sits on the last line with no newline.
  std::string DumpLine(std::wstring_view name) {
    const std::string dump = DumpControlTree(main_);
    const size_t at = dump.find("\"" + WideToUtf8(name) + "\"");
    return at == std::string::npos ? "" : dump.substr(at, dump.find('\n', at) - at);
  }

  // Each test gets a fresh fixture, so every test starts with a new main window and an empty event
  // list.
  SkinWindow main_{L"pellor_install_ui.xml"};
};

TEST_F(WindowTest, CreatesTheMainWindowFromTheSkin) {
  OpenMain();
  RECT client{};
  GetClientRect(main_.GetHWND(), &client);
  EXPECT_EQ(client.right, 664);
  EXPECT_EQ(client.bottom, 480);
  // Create was given no extended style, yet the window is expected to be layered.
  EXPECT_TRUE(GetWindowLongW(main_.GetHWND(), GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_TRUE(main_.FindControl<Button>(L"close_btn"));
  EXPECT_TRUE(main_.FindControl<Option>(L"authorize_option"));
  // Asking for the wrong kind gives null, just as an unknown name does.
  EXPECT_FALSE(main_.FindControl<Option>(L"close_btn"));
  EXPECT_FALSE(main_.FindControl<Control>(L"no_such_control"));
  EXPECT_EQ(DumpLine(L"close_btn"),
            "\"close_btn\" [634,16,650,32] visible=1 enabled=1 hot=0 pushed=0 selected=0 text=\"\"");
}

TEST_F(WindowTest, AClickReachesTheNamedControlAndADisabledButtonStaysSilent) {
  OpenMain();
  // This click is not waited for. Input is handled in order, so once the expand click has been
  // seen, the disabled button's click has already been handled; the single recorded event shows it
  // produced nothing.
  ASSERT_TRUE(ClickControl(main_, L"install_btn"));  // disabled in the layout
  ASSERT_TRUE(ClickControl(main_, L"expand_btn"));
  ASSERT_TRUE(PumpMessagesUntil([this] { return Has(main_.events, "click expand_btn"); }, kWait));
  EXPECT_EQ(main_.events, std::vector<std::string>{"click expand_btn"});
}

TEST_F(WindowTest, AnOptionReportsTheClickBeforeItToggles) {
  OpenMain();
  ASSERT_TRUE(ClickControl(main_, L"authorize_option"));
  // Each option click yields two events, click then selectchanged. The test waits for 2, then 4,
  // before clicking again.
  ASSERT_TRUE(PumpMessagesUntil([this] { return main_.events.size() >= 2; }, kWait));
  ASSERT_TRUE(ClickControl(main_, L"authorize_option"));
  ASSERT_TRUE(PumpMessagesUntil([this] { return main_.events.size() >= 4; }, kWait));
  EXPECT_EQ(main_.events, (std::vector<std::string>{
                              "click authorize_option selected=0", "selectchanged authorize_option selected=1",
                              "click authorize_option selected=1", "selectchanged authorize_option selected=0"}));

  // The code selects an option with or without the notification.
  main_.events.clear();
  auto* option = main_.FindControl<Option>(L"authorize_option");
  // Traced: the first call changes the state and notifies. The second changes nothing and stays
  // silent. Selected(false, false) changes the state without a notification. That leaves exactly
  // one event.
  option->Selected(true);
  option->Selected(true);
  option->Selected(false, false);
  EXPECT_EQ(main_.events, std::vector<std::string>{"selectchanged authorize_option selected=1"});
}

TEST_F(WindowTest, HotAndPushedStatesFollowTheMouse) {
  OpenMain();
  ASSERT_TRUE(MoveMouseTo(main_, L"close_btn"));
  ASSERT_TRUE(PumpMessagesUntil([this] { return main_.FindControl<Button>(L"close_btn")->IsHot(); }, kWait));
  EXPECT_EQ(DumpLine(L"close_btn"),
            "\"close_btn\" [634,16,650,32] visible=1 enabled=1 hot=1 pushed=0 selected=0 text=\"\"");

  ASSERT_TRUE(PressMouseOn(main_, L"close_btn"));
  ASSERT_TRUE(PumpMessagesUntil([this] { return main_.FindControl<Button>(L"close_btn")->IsPushed(); }, kWait));
  EXPECT_EQ(DumpLine(L"close_btn"),
            "\"close_btn\" [634,16,650,32] visible=1 enabled=1 hot=1 pushed=1 selected=0 text=\"\"");

  // Pressed elsewhere and released there: no click, nothing left pushed.
  ASSERT_TRUE(MoveMouseTo(main_, L"expand_btn"));
  // While the button is held, moving onto expand_btn drops close_btn's hot state but does not make
  // expand_btn hot.
  ASSERT_TRUE(PumpMessagesUntil([this] { return !main_.FindControl<Button>(L"close_btn")->IsHot(); }, kWait));
  EXPECT_FALSE(main_.FindControl<Button>(L"expand_btn")->IsHot());
  ASSERT_TRUE(ReleaseMouse());
  ASSERT_TRUE(PumpMessagesUntil([this] { return !main_.FindControl<Button>(L"close_btn")->IsPushed(); }, kWait));
  // Only after the release does expand_btn become hot.
  ASSERT_TRUE(PumpMessagesUntil([this] { return main_.FindControl<Button>(L"expand_btn")->IsHot(); }, kWait));
  // The press and the release were over different controls, so neither control reports a click.
  EXPECT_TRUE(main_.events.empty());
}

TEST_F(WindowTest, TimersFirePerControl) {
  OpenMain();
  auto* close = main_.FindControl<Control>(L"close_btn");
  auto* carousel = main_.FindControl<Control>(L"installing_card");
  // Id 7 is used on two controls, and close_btn gets a second id. Each pair of control and id runs
  // as its own timer.
  ASSERT_TRUE(close->SetTimer(7, 10));
  ASSERT_TRUE(carousel->SetTimer(7, 10));
  ASSERT_TRUE(close->SetTimer(8, 10));
  ASSERT_TRUE(PumpMessagesUntil(
      [this] {
        return Count(main_.events, "timer close_btn id=7") >= 2 && Count(main_.events, "timer installing_card id=7") >= 2 &&
               Count(main_.events, "timer close_btn id=8") >= 2;
      },
      kWait));

  // Killing id 7 on close_btn leaves installing_card's id 7 and close_btn's id 8 running.
  close->KillTimer(7);
  const size_t fired = Count(main_.events, "timer close_btn id=7");
  const size_t others = Count(main_.events, "timer installing_card id=7");
  // Three more ticks of the other id-7 timer give close_btn's id 7 time to fire had it survived.
  // Its count must stay where it was.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Count(main_.events, "timer installing_card id=7") >= others + 3; }, kWait));
  EXPECT_EQ(Count(main_.events, "timer close_btn id=7"), fired);
}

// How a box is closed, and the code the modal loop returns.
struct CloseCase {
  const char* how;
  std::function<void(SkinWindow&)> close;
  // ShowModal's expected return value for this way of closing.
  UINT code;
};

TEST_F(WindowTest, TheModalLoopReturnsTheCloseCodeAndGivesTheOwnerBack) {
  OpenMain();
  const CloseCase cases[] = {
      {"confirm button", [](SkinWindow& box) { ClickControl(box, L"confirm_btn"); }, 1},
      {"cancel button", [](SkinWindow& box) { ClickControl(box, L"cancel_btn"); }, 2},
      {"close button", [](SkinWindow& box) { ClickControl(box, L"close_btn"); }, 8},
      {"system menu", [](SkinWindow& box) { PostMessageW(box.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
  };
  for (const auto& [how, close, code] : cases) {
    SCOPED_TRACE(how);
    SkinWindow box(L"pellor_install_messagebox.xml");
    box.on_notify = [&box](Notification& msg) {
      if (msg.type != kNotifyClick) return;
      const std::wstring& name = msg.sender->GetName();
      // Maps the clicked button to its close code. Any other click gives 99, which no case
      // expects, so a stray click shows up as a mismatch.
      box.Close(name == L"confirm_btn" ? 1 : name == L"cancel_btn" ? 2 : name == L"close_btn" ? 8 : 99);
    };
    ASSERT_TRUE(box.Create(main_.GetHWND(), L"MorvaleKro", kBoxStyle, kBoxExStyle));
    box.CenterWindow();
    bool owner_disabled = false;
    // The task is queued before ShowModal and runs inside the modal loop. By then the owner should
    // be disabled, and it records that before closing the box. The init-capture copies the case's
    // closing action into the lambda.
    ASSERT_TRUE(box.RunOnWindowThread([&, close = close] {
      owner_disabled = !IsWindowEnabled(main_.GetHWND());
      close(box);
    }));
    EXPECT_EQ(box.ShowModal(), code);
    EXPECT_TRUE(owner_disabled);
    // Once the loop returns, the owner is enabled again and the box's window is gone.
    EXPECT_TRUE(IsWindowEnabled(main_.GetHWND()));
    EXPECT_FALSE(box.GetHWND());
  }
  SkinWindow never_created(L"no_such_layout.xml");
  // A box whose layout does not exist never gets a window, and its modal loop returns 0.
  EXPECT_EQ(never_created.ShowModal(), 0u);
}

TEST_F(WindowTest, EscapeAndReturnDoNotCloseABox) {
  OpenMain();
  SkinWindow box(L"pellor_install_messagebox.xml");
  // A timer fires only once the input before it has been handled.
  box.on_notify = [&box](Notification& msg) {
    if (msg.type == kNotifyTimer) box.Close(8);
  };
  ASSERT_TRUE(box.Create(main_.GetHWND(), L"MorvaleKro", kBoxStyle, kBoxExStyle));
  ASSERT_TRUE(box.RunOnWindowThread([&box] {
    // The keys are typed and the timer is started from inside the modal loop. The timer's tick
    // follows the keys, so when it closes the box with 8, both keys have already been handled.
    DuiLib::TypeKeysInto(box.GetHWND(), {VK_ESCAPE, VK_RETURN});
    box.FindControl<Control>(L"close_btn")->SetTimer(1, 10);
  }));
  EXPECT_EQ(box.ShowModal(), 8u);
  // Both keys reached MessageHandler in the order typed, yet the box stayed open until the timer
  // closed it.
  EXPECT_EQ(box.keys_filtered, (std::vector<WPARAM>{VK_ESCAPE, VK_RETURN}));
  // No key is passed on to HandleCustomMessage; the base class keeps them.
  EXPECT_EQ(std::count(box.custom_messages.begin(), box.custom_messages.end(), WM_KEYDOWN), 0);
}

TEST_F(WindowTest, TheCaptionStripDragsExceptOverItsButtons) {
  OpenMain();
  RECT window{};
  GetWindowRect(main_.GetHWND(), &window);
  const auto hit = [&](int x, int y) {
    // Points are offsets from the window's top left corner, sent as screen coordinates.
    return SendMessageW(main_.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(window.left + x, window.top + y));
  };
  EXPECT_EQ(hit(300, 8), HTCAPTION);
  // Rows 8 and 47 drag and row 48 does not, so the strip ends after row 47.
  EXPECT_EQ(hit(400, 47), HTCAPTION);
  // (642, 24) lies inside close_btn's [634,16,650,32], so the button takes the point away from the
  // strip.
  EXPECT_EQ(hit(642, 24), HTCLIENT);  // close_btn
  EXPECT_EQ(hit(300, 48), HTCLIENT);
  EXPECT_EQ(hit(40, 438), HTCLIENT);  // authorize_option
}

TEST_F(WindowTest, ABoxIsCentredOnItsOwnerAndCarriesTheProgramIcon) {
  OpenMain();
  SkinWindow box(L"pellor_install_feedback_box.xml");
  ASSERT_TRUE(box.Create(main_.GetHWND(), L"MorvaleKro", kBoxStyle, kBoxExStyle));
  box.CenterWindow();
  // Sets the program icon by its resource id; both the big and the small icon are then expected to
  // be set.
  box.SetIcon(101);
  RECT owner{}, own{};
  GetWindowRect(main_.GetHWND(), &owner);
  GetWindowRect(box.GetHWND(), &own);
  // 474 by 220 is the size the feedback box gets from its layout.
  EXPECT_EQ(own.right - own.left, 474);
  EXPECT_EQ(own.bottom - own.top, 220);
  // Midpoints are compared within one pixel, since halving an odd width or height rounds down.
  EXPECT_NEAR((own.left + own.right) / 2, (owner.left + owner.right) / 2, 1);
  EXPECT_NEAR((own.top + own.bottom) / 2, (owner.top + owner.bottom) / 2, 1);
  EXPECT_TRUE(SendMessageW(box.GetHWND(), WM_GETICON, ICON_BIG, 0));
  EXPECT_TRUE(SendMessageW(box.GetHWND(), WM_GETICON, ICON_SMALL, 0));
}

// The main window grows for the custom card: placed low on the screen it
// would reach past the bottom; it moves up (or left) just enough, and no
// further than the work area's top left.
TEST_F(WindowTest, AWindowThatGrowsPastTheWorkAreaMovesBackIntoIt) {
  SkinWindow window(L"pellor_install_ui.xml");
  window.on_init = [&window] { StartTitleBar(window); };
  // The window is created but never shown; only its placement is checked.
  ASSERT_TRUE(window.Create(nullptr, L"MorvaleKro", kMainStyle, 0, 0, 0, 664, 480));
  MONITORINFO monitor{sizeof(monitor)};
  GetMonitorInfoW(MonitorFromWindow(window.GetHWND(), MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT work = monitor.rcWork;
  // The cases below need room for a window of up to 764 by 590, so a smaller work area ends the
  // test.
  ASSERT_GE(work.right - work.left, 800);
  ASSERT_GE(work.bottom - work.top, 600);
  const struct {
    const char* name;
    POINT at;     // the window's top left before it grows
    SIZE client;  // the new client size
    RECT expected;
  } cases[] = {
      {"grows past the bottom: moves up",
       {work.left + 10, work.bottom - 500},
       {664, 580},
       {work.left + 10, work.bottom - 580, work.left + 674, work.bottom}},
      {"grows inside the work area: stays",
       {work.left + 20, work.top + 10},
       {664, 580},
       {work.left + 20, work.top + 10, work.left + 684, work.top + 590}},
      {"grows past the right edge: moves left",
       {work.right - 700, work.top + 10},
       {764, 480},
       {work.right - 764, work.top + 10, work.right, work.top + 490}},
      {"shrinks at the bottom edge: stays",
       {work.left, work.bottom - 480},
       {664, 300},
       {work.left, work.bottom - 480, work.left + 664, work.bottom - 180}},
      {"taller than the work area: its top at the work area's",
       {work.left, work.top + 100},
       {664, static_cast<LONG>(work.bottom - work.top + 50)},
       {work.left, work.top, work.left + 664, work.bottom + 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the same size at its own point, so the cases do not depend on
    // one another.
    SetWindowPos(window.GetHWND(), nullptr, c.at.x, c.at.y, 664, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    window.ResizeClient(c.client.cx, c.client.cy);
    RECT rect{};
    GetWindowRect(window.GetHWND(), &rect);
    EXPECT_EQ(rect.left, c.expected.left);
    EXPECT_EQ(rect.top, c.expected.top);
    EXPECT_EQ(rect.right, c.expected.right);
    EXPECT_EQ(rect.bottom, c.expected.bottom);
  }
}

TEST_F(WindowTest, OtherThreadsPostEventsAndTasksToTheWindowThread) {
  OpenMain();
  std::vector<std::string> payloads;
  main_.on_custom = [&](UINT message, WPARAM wparam) {
    // The wparam carries a posted string, which TakePosted hands back to the test as a pointer.
    if (message == kInstallEventMessage) payloads.push_back(*TakePosted<std::string>(wparam));
  };
  DWORD task_thread = 0;
  // The thread posts two events with a task between them, and the thread is joined before any
  // pumping. All three therefore wait in the queue, and the payloads show the two events are
  // delivered in the order posted.
  std::thread poster([&] {
    PostOwned(main_.GetHWND(), kInstallEventMessage, std::make_unique<std::string>("downloading"));
    main_.RunOnWindowThread([&] { task_thread = GetCurrentThreadId(); });
    PostOwned(main_.GetHWND(), kInstallEventMessage, std::make_unique<std::string>("installed"));
  });
  poster.join();
  ASSERT_TRUE(PumpMessagesUntil([&] { return payloads.size() == 2 && task_thread != 0; }, kWait));
  EXPECT_EQ(payloads, (std::vector<std::string>{"downloading", "installed"}));
  // The task ran on the test's thread, which owns the window, not on the poster thread.
  EXPECT_EQ(task_thread, GetCurrentThreadId());

  // Once the window is gone, a kept queue refuses work and a post fails.
  const auto queue = main_.GetTaskQueue();
  const HWND gone = main_.GetHWND();
  DestroyWindow(gone);
  EXPECT_FALSE(queue->Post([] {}));
  EXPECT_FALSE(PostOwned(gone, kInstallEventMessage, std::make_unique<std::string>("late")));
}

TEST_F(WindowTest, ASkinWithoutANeededControlOrLayoutMakesNoWindowAndSaysWhy) {
  test_support::LogCapture log;
  // confirm_btn is in the layout and ok_btn is not. The log must name only the missing one.
  SkinWindow missing(L"pellor_install_messagebox.xml", {Require<Button>(L"confirm_btn"), Require<Button>(L"ok_btn")});
  SkinWindow wrong_kind(L"pellor_install_messagebox.xml", {Require<Option>(L"close_btn")});
  SkinWindow no_layout(L"no_such_layout.xml");
  // Each broken case must leave no window handle behind.
  for (SkinWindow* window : {&missing, &wrong_kind, &no_layout}) {
    EXPECT_FALSE(window->Create(nullptr, L"MorvaleKro", kBoxStyle, kBoxExStyle));
    EXPECT_FALSE(window->GetHWND());
  }
  // No window of this class exists after the three failures.
  EXPECT_FALSE(FindWindowW(L"ui_test_window", nullptr));
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("layout pellor_install_messagebox.xml has no Button ok_btn; the window is not shown"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("has no Button confirm_btn"), std::string::npos);
  EXPECT_NE(text.find("has no Option close_btn"), std::string::npos) << text;
  EXPECT_NE(text.find("the skin has no layout no_such_layout.xml"), std::string::npos) << text;
}

TEST_F(WindowTest, WithoutASkinPackageNoWindowIsMade) {
  // Setting an empty package is refused and leaves no package, so Create fails below.
  EXPECT_FALSE(UiResources::Instance().SetSkinPackage({}));
  EXPECT_FALSE(UiResources::Instance().HasSkinPackage());
  SkinWindow window(L"pellor_install_ui.xml");
  EXPECT_FALSE(window.Create(nullptr, L"MorvaleKro", kMainStyle, 0));
  // Resource 103 does not load as a package, so the toolkit still has none.
  EXPECT_FALSE(UiResources::Instance().LoadSkinPackageFromResource(GetModuleHandleW(nullptr), 103, L"ZIPRES"));
  EXPECT_TRUE(ui_test::LoadTestSkin());
  // After the package is loaded again, the same window object that failed to create now succeeds.
  EXPECT_TRUE(window.Create(nullptr, L"MorvaleKro", kMainStyle, 0));
}

}  // namespace
}  // namespace DuiLib
