// The installer's window on the virtual display, run by Exec as the entry
// function runs it and driven through real input from tasks on its thread:
// the cards and their sizes, the quit box, the close lock, Exit, the legal
// links, the feedback box, and an install that ends with the hand-over to
// the store. A scripted job stands in for the install.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/text_encoding.h"
#include "foundation/file_system.h"
#include "foundation/places/temp_folders.h"
#include "foundation/thread_start.h"
#include "kits/ui/button.h"
#include "kits/ui/canvas.h"
#include "kits/ui/container.h"
#include "kits/ui/test_driver.h"
#include "kits/ui/ui_resources.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "src/events/card_ids.h"
#include "src/tests/job_test_support.h"
#include "src/wrapper/install_ui.h"
#include "src/wrapper/install_window.h"
#include "src/tests/window_test_support.h"
#include "src/wrapper/tiny_message_box.h"
#include "tests/support/folder_link.h"
#include "tests/support/solid_picture.h"
#include "tests/support/test_product.h"

namespace {

using namespace window_test;
using DuiLib::ClickControl;
using DuiLib::PumpMessagesUntil;

// Upper bound in milliseconds for each PumpMessagesUntil wait, so a condition that never comes
// true fails its assertion instead of hanging the test.
constexpr DWORD kWait = 5000;

// An InstallWindow with test hooks: a script queued to its own thread once the modal loop pumps, a
// carousel period set before the window builds its carousel, a hook that runs after the
// support-group settings arrive, and a record of how each failure or cancel looked. It also
// exposes protected members to the tests.
class TestWindow : public InstallWindow {
 public:
  // Runs on the window's thread once its modal loop runs.
  std::function<void(TestWindow&)> script;
  // The carousel's period, when not its 5 s.
  UINT carousel_period_ms = 0;
  // Runs once the fetched support-group settings have reached the window.
  std::function<void(TestWindow&)> after_group;

  using InstallWindow::SwitchCard;
  // True only for kStarted; every other ThreadStart result counts as not started.
  bool StartJob() { return StartInstallThread() == ThreadStart::kStarted; }
  HWND hwnd() const { return GetHWND(); }
  // GetClientRect puts the client rectangle at 0,0, so its bottom is the client height in physical
  // pixels, which is 480 for the start card at 96 DPI.
  int ClientHeight() const {
    RECT client{};
    GetClientRect(GetHWND(), &client);
    return client.bottom;
  }
  // The current card's id, compared against the cards:: constants by the waits and checks below.
  std::string_view card() const { return current_card().card_id; }
  template <typename T>
  T* Find(const wchar_t* name) {
    return FindControl<T>(name);
  }

  // How the window looked after it took each failure or cancel of the job.
  struct FailureShown {
    bool visible = false;
    uint32_t text_color = 0;
  };
  std::vector<FailureShown> failures_shown;
  // The base class handles the event first, so the recorded visibility and label colour are what
  // the window shows after it took the error or cancel. Every other state passes through without a
  // record.
  void OnInstallCtrl(const InstallEvent& event) override {
    InstallWindow::OnInstallCtrl(event);
    if (event.state != kEventError && event.state != kEventCancelled) return;
    failures_shown.push_back({IsWindowVisible(GetHWND()) != FALSE, installing_precent_label_->GetTextColor()});
  }

 protected:
  // The period must be set before the base InitWindow, which sets up the carousel; zero keeps the
  // window's own period. The script is queued rather than called here, so it runs from inside the
  // modal loop with messages being pumped.
  void InitWindow() override {
    if (carousel_period_ms) carousel_period_ms_ = carousel_period_ms;
    InstallWindow::InitWindow();
    if (script) RunOnWindowThread([this] { RunGuarded(script); });
  }
  // Queued after the base handling, so the hook reads the settings the window has already taken
  // in.
  void NotifyFeedbackCfgReady() override {
    InstallWindow::NotifyFeedbackCfgReady();
    if (after_group) RunOnWindowThread([this] { RunGuarded(after_group); });
  }

 private:
  // A script that failed leaves the window to close, so Exec returns.
  void RunGuarded(const std::function<void(TestWindow&)>& step) {
    // A failed ASSERT only returns from the step. Exit then closes the window so Exec returns and
    // the failure is reported instead of leaving the test stuck in the modal loop.
    step(*this);
    if (testing::Test::HasFailure()) Exit();
  }
};

// The fixture's recorders (service calls, box answers, reports) are declared before window_ and
// job_, so they are built first and destroyed after both.
class InstallWindowTest : public testing::Test {
 protected:
  // Resets the exit flag, exit code and installed state so each window starts as a fresh first
  // install. Tests that loop over cases call SetUp and TearDown again for each case, and each call
  // builds a new window.
  void SetUp() override {
    ASSERT_TRUE(LoadSkin());
    InstallWrapper::ResetExitForTesting();
    GConfig->exit_code.Set(0);
    SetInstalledStateForTesting(InstalledState::kNotInstalled);
    RemakeWindow();
  }
  // Puts back every global the tests change: the installed-state override (nullopt), flags,
  // consent, pullup type 1, the carousel list and the DPI override (0). install_mode is not reset
  // here, so the test that sets it resets it itself.
  void TearDown() override {
    InstallWrapper::ResetExitForTesting();
    SetInstalledStateForTesting(std::nullopt);
    GConfig->exit_code.Set(0);
    GConfig->flags = 0;
    GConfig->user_consent = false;
    GConfig->install_config.pullup_type = 1;
    GConfig->carousel_images.clear();
    DuiLib::UiResources::Instance().SetDpiForTesting(0);
  }

  // A new window and a job that ends when stopped; again for tests that set
  // what the window's constructor reads.
  void RemakeWindow() {
    // The job is built holding the window, then handed to it with SetJob, so each side can reach
    // the other.
    window_ = std::make_shared<TestWindow>();
    job_ = std::make_shared<ScriptedJob>(window_);
    // The job's check for a partial install always answers false here, whatever the
    // installed-state override says.
    job_->SetInstalledButNotFullyForTesting([] { return false; });
    // The default job never finishes by itself. It blocks until stopped, then records the
    // cancelled exit code, reports the cancel to the window and returns kInstCancelled. A test
    // that never stops the job never ends it this way.
    job_->script = [](ScriptedJob& job) {
      job.WaitForStop();
      GConfig->exit_code.SetIfSuccess(kInstCancelled);
      job.NotifyCancel();
      return static_cast<int32_t>(kInstCancelled);
    };
    window_->SetJob(job_);
  }

  // The indices of the events reported from `from` on.
  std::vector<std::string> NamesFrom(size_t from) {
    // The start is clamped to the size, so a start past the end gives an empty list rather than an
    // invalid iterator. For example, from 15 with 12 names gives {}.
    const auto names = reports_.names();
    return {names.begin() + std::min(from, names.size()), names.end()};
  }

  RecordedServices services_;
  BoxDriver boxes_;
  ReportCollector reports_;
  std::shared_ptr<TestWindow> window_;
  std::shared_ptr<ScriptedJob> job_;
};

// Consent, then the install button: the installing card.
void StartByClicks(TestWindow& w) {
  ASSERT_TRUE(ClickControl(w, L"authorize_option"));
  ASSERT_TRUE(PumpMessagesUntil([&] { return w.Find<DuiLib::Button>(L"install_btn")->IsEnabled(); }, kWait));
  ASSERT_TRUE(ClickControl(w, L"install_btn"));
  ASSERT_TRUE(PumpMessagesUntil([&] { return w.card() == cards::kInstalling; }, kWait));
}

// Start-card height is always 480. The custom card is 580 for a new install; a partial install
// takes 52 off (528) and engine-only takes 16 off (564), and the two together give 512.
TEST_F(InstallWindowTest, TheCustomCardTakesItsHeightAndTheStartCardGivesItBack) {
  struct Case {
    const char* name;
    InstalledState state;
    uint32_t flags;
    int height;
  };
  const Case cases[] = {
      {"custom_card", InstalledState::kNotInstalled, 0, 580},
      {"custom_card_partly_installed", InstalledState::kInstalledButNotFully, 0, 528},
      {"custom_card_engine_only", InstalledState::kNotInstalled, kFlagRelateEngine, 564},
      {"custom_card_partly_installed_engine_only", InstalledState::kInstalledButNotFully, kFlagRelateEngine, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the window the fixture built before the test body with a fresh one for this case.
    SetUp();
    SetInstalledStateForTesting(c.state);
    GConfig->flags = c.flags;
    const bool installed = c.state != InstalledState::kNotInstalled;
    int start_height = 0, custom_height = 0, back_height = 0;
    bool expand_shown = false, browse_shown = false, options_shown = false;
    // The script captures the case's locals by reference; they outlive Exec, which runs the whole
    // script before returning.
    window_->script = [&](TestWindow& w) {
      start_height = w.ClientHeight();
      expand_shown =
          w.Find<DuiLib::Control>(L"expand_btn")->IsShown() && w.Find<DuiLib::Control>(L"expand_label")->IsShown();
      if (!installed) {
        Screenshot(w, c.flags ? "start_card_engine_only" : "start_card");
        ASSERT_TRUE(ClickControl(w, L"expand_btn"));
        ASSERT_TRUE(PumpMessagesUntil([&] { return w.card() == cards::kCustomInstall; }, kWait));
      } else {
        // The start card offers no custom install to an installed product.
        w.SwitchCard(cards::kInstallStart, cards::kCustomInstall, false);
      }
      custom_height = w.ClientHeight();
      browse_shown = w.Find<DuiLib::Control>(L"browse_layout")->IsShown();
      options_shown = w.Find<DuiLib::Control>(L"options_panel")->IsShown();
      Screenshot(w, c.name);
      if (!installed) {
        ASSERT_TRUE(ClickControl(w, L"expand_label"));
        ASSERT_TRUE(PumpMessagesUntil([&] { return w.card() == cards::kInstallStart; }, kWait));
      } else {
        w.SwitchCard(cards::kCustomInstall, cards::kInstallStart, false);
      }
      back_height = w.ClientHeight();
      // Without this Exit the modal loop would go on, since the default job only ends when
      // stopped.
      w.Exit();
    };
    window_->Exec();
    EXPECT_EQ(start_height, 480);
    EXPECT_EQ(custom_height, c.height);
    EXPECT_EQ(back_height, 480);
    EXPECT_EQ(expand_shown, !installed);
    EXPECT_EQ(browse_shown, !installed);
    // The options panel shows only when no flag is set, whatever the installed state.
    EXPECT_EQ(options_shown, c.flags == 0);
    TearDown();
  }
  // reports_ is never cleared between cases, so this gathers the custom-card events of all four
  // cases in order.
  std::vector<std::string> custom_exposures;
  for (const auto& event : reports_.events()) {
    if (event.params.count("card_id") && event.params.at("card_id") == cards::kCustomInstall) {
      custom_exposures.push_back(event.name + " " + event.params.at("element_id"));
    }
  }
  // Four cases with eight custom-card events each. Index 0 and index 4 are the first case's first
  // impression and first impression end, both for browse_btn.
  ASSERT_EQ(custom_exposures.size(), 4u * 8u);
  EXPECT_EQ(custom_exposures[0], "dt_imp browse_btn");
  EXPECT_EQ(custom_exposures[4], "dt_imp_end browse_btn");
}

// The quit-card box is answered with cancel_btn, so the window should stay as it was.
TEST_F(InstallWindowTest, DecliningTheQuitBoxChangesNothingAndSendsOnlyItsReports) {
  size_t before_click = 0;
  bool still_shown = false;
  int stops_before_exit = -1;
  boxes_.On(cards::kQuitInstall, Click(L"cancel_btn", "quit_box"));
  window_->script = [&](TestWindow& w) {
    // Snapshot of the report count, so only the close click and the box's own reports are counted.
    before_click = reports_.events().size();
    ASSERT_TRUE(ClickControl(w, L"close_btn"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return reports_.events().size() >= before_click + 12; }, kWait));
    // Lets the box's closing input be handled before visibility is read.
    ASSERT_TRUE(WaitForInputHandled());
    still_shown = IsWindowVisible(w.hwnd()) != FALSE;
    // Read before Exit, because Exit itself stops the job.
    stops_before_exit = job_->stops;
    w.Exit();
  };
  window_->Exec();
  EXPECT_TRUE(still_shown);
  EXPECT_EQ(boxes_.shown(), std::vector<std::string>{cards::kQuitInstall});
  const auto after = NamesFrom(before_click);
  ASSERT_GE(after.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 12),
            (std::vector<std::string>{"dt_clck", "dt_imp", "dt_imp", "dt_imp", "dt_imp", "dt_imp", "dt_clck",
                                      "dt_imp_end", "dt_imp_end", "dt_imp_end", "dt_imp_end", "dt_imp_end"}));
  const auto clicks = EventsNamed(reports_, "dt_clck");
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].params.at("card_id"), cards::kInstallStart);
  EXPECT_EQ(clicks[0].params.at("element_id"), "close_btn");
  EXPECT_EQ(clicks[1].params.at("element_id"), "cancel_btn");
  // Until the script's own exit: no stop, no service.
  EXPECT_EQ(services_.log.calls, (std::vector<std::string>{"remove task", "release mutex"}));
  EXPECT_EQ(stops_before_exit, 0);
}

// Only a first install with the abandon flag is handed to the uninstaller, and only after the job
// has stopped.
TEST_F(InstallWindowTest, AConfirmedQuitStopsTheJobBeforeItUninstallsAFirstInstall) {
  struct Case {
    const char* name;
    InstalledState state;
    uint32_t flags;
    bool uninstalls;
  };
  const Case cases[] = {
      {"new install, flag 8", InstalledState::kNotInstalled, kFlagUninstallOnAbandon, true},
      {"installed before, flag 8", InstalledState::kInstalledButNotFully, kFlagUninstallOnAbandon, false},
      {"new install, no flag", InstalledState::kNotInstalled, 0, false},
  };
  // Screenshots are named only for the first case; the others pass an empty name.
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetInstalledStateForTesting(c.state);
    GConfig->flags = c.flags;
    services_.log.calls.clear();
    int stops_at_uninstall = -1;
    // Records the job's stop count at the moment the uninstall call is made, to prove the stop
    // came first.
    services_.log.on_call = [&](const std::string& call) {
      if (call == "uninstall") stops_at_uninstall = job_->stops;
    };
    // The window thread waits while the job stops: nothing may show then.
    std::optional<bool> visible_at_stop;
    // Runs inside the job's stop. It records whether the window was still visible while the window
    // thread waited for the stop.
    job_->on_stop = [&] { visible_at_stop = IsWindowVisible(window_->hwnd()) != FALSE; };
    boxes_.On(cards::kQuitInstall, Click(L"confirm_btn", first ? "quit_box_installing" : ""));
    window_->script = [&](TestWindow& w) {
      StartByClicks(w);
      if (first) Screenshot(w, "installing_card");
      // No Exit here: the box's confirm_btn ends the window, which returns Exec.
      ASSERT_TRUE(ClickControl(w, L"close_btn"));
    };
    window_->Exec();
    first = false;
    EXPECT_EQ(job_->stops, 1);
    EXPECT_EQ(visible_at_stop, std::optional<bool>(false)) << "hidden while the job stops";
    EXPECT_FALSE(IsWindow(window_->hwnd()));
    // Expected order: the two ipc calls, then uninstall (only when this case uninstalls), then
    // remove task and release mutex.
    std::vector<std::string> expected = {"ipc global", "ipc local"};
    if (c.uninstalls) expected.push_back("uninstall");
    expected.insert(expected.end(), {"remove task", "release mutex"});
    EXPECT_EQ(services_.log.calls, expected);
    if (c.uninstalls) {
      EXPECT_EQ(stops_at_uninstall, 1) << "the job is stopped before the uninstaller starts";
    }
    // The cancel code comes from the default job script once it is stopped.
    EXPECT_EQ(GConfig->exit_code.Get(), kInstCancelled);
    TearDown();
  }
}

// Alt+F4 as the keyboard delivers it to the focused window (a system key
// with the Alt context bit); the window's default handling turns it into the
// system menu's close. Posted rather than typed: typed keys go to whichever
// window of the display has the focus, and the Alt state is the display's.
void PressAltF4(HWND window) {
  // In a keystroke's lParam, bit 29 is the context code (Alt held) and the low word is the repeat
  // count of 1. The key-up also sets bit 30 (the key was down) and bit 31 (being released).
  constexpr LPARAM kAltDown = 1 << 29;
  PostMessageW(window, WM_SYSKEYDOWN, VK_F4, kAltDown | 1);
  PostMessageW(window, WM_SYSKEYUP, VK_F4, kAltDown | (1u << 30) | (1u << 31) | 1);
}

// The lock lasts one unit per component. With a 300 ms unit and two components it lifts after
// about 600 ms; the check allows 550 to tolerate timer rounding.
TEST_F(InstallWindowTest, TheCloseLockSwallowsAltF4UntilItsTimerLiftsIt) {
  bool locked_box = false, button_hidden = false, button_back = false;
  ULONGLONG locked_for = 0;
  boxes_.On(cards::kQuitInstall, Click(L"cancel_btn"));
  window_->script = [&](TestWindow& w) {
    w.SetCloseLockUnitForTesting(300);
    job_->SetComponentCountForTesting(2);
    const ULONGLONG locked_at = GetTickCount64();
    w.LockClose(true);
    button_hidden = !w.Find<DuiLib::Control>(L"close_btn")->IsShown();
    PressAltF4(w.hwnd());
    ASSERT_TRUE(WaitForInputHandled());
    // A system-menu close is tried too; neither it nor Alt+F4 may open the quit box while the lock
    // holds.
    PostMessageW(w.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitForInputHandled());
    locked_box = !boxes_.shown().empty();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !w.close_locked(); }, kWait));
    locked_for = GetTickCount64() - locked_at;
    button_back =
        w.Find<DuiLib::Control>(L"close_btn")->IsShown() && w.Find<DuiLib::Control>(L"close_btn")->IsEnabled();
    PressAltF4(w.hwnd());
    // Once the lock lifts, the same Alt+F4 opens the quit box, which is answered with cancel_btn.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !boxes_.shown().empty(); }, kWait));
    w.Exit();
  };
  window_->Exec();
  EXPECT_TRUE(button_hidden);
  EXPECT_FALSE(locked_box) << "no quit box while locked";
  EXPECT_GE(locked_for, 550u) << "300 ms per component, two components";
  EXPECT_TRUE(button_back);
  EXPECT_EQ(boxes_.shown(), std::vector<std::string>{cards::kQuitInstall}) << "Alt+F4 asks once unlocked";
}

// A second Exit does not stop the job again. The service log shows remove task and release mutex
// once for each call, and the close lock does not hold Exit back.
TEST_F(InstallWindowTest, ExitTwiceStopsTheJobOnceAndClosesEvenWhileLocked) {
  bool started = false;
  window_->script = [&](TestWindow& w) {
    started = w.StartJob();
    w.LockClose(true);
    w.Exit();
    w.Exit();
  };
  window_->Exec();
  EXPECT_TRUE(started);
  EXPECT_EQ(job_->stops, 1);
  EXPECT_FALSE(IsWindow(window_->hwnd()));
  EXPECT_EQ(services_.log.calls,
            (std::vector<std::string>{"remove task", "release mutex", "remove task", "release mutex"}));
}

TEST_F(InstallWindowTest, AStopFromAnotherThreadStopsTheJobThereAndLeavesTheWindowToItsThread) {
  bool visible_after_stop = false;
  int stops_after_stop = 0;
  window_->script = [&](TestWindow& w) {
    ASSERT_TRUE(w.StartJob());
    // Joining means the stop has finished on the other thread before the script reads the counts.
    // The window is still visible then and is closed later on its own thread.
    std::thread([&] { w.Exit(); }).join();
    stops_after_stop = job_->stops;
    visible_after_stop = IsWindowVisible(w.hwnd()) != FALSE;
  };
  window_->Exec();
  EXPECT_EQ(stops_after_stop, 1);
  EXPECT_TRUE(visible_after_stop);
  EXPECT_FALSE(IsWindow(window_->hwnd()));
  EXPECT_EQ(services_.log.calls, (std::vector<std::string>{"remove task", "release mutex"}));
}

// The store stops the install (a stop message, on an IPC thread): the job
// ends cancelled and the window goes without showing the failure, neither the
// red text nor, with control flag 8, the failure box; flag 8 still hands the
// first install to the uninstaller.
TEST_F(InstallWindowTest, AStopFromTheStoreEndsTheWindowWithoutShowingTheFailure) {
  // Two runs: no flags, and the abandon flag alone.
  for (const uint32_t flags : {0u, static_cast<uint32_t>(kFlagUninstallOnAbandon)}) {
    SCOPED_TRACE(flags);
    SetUp();
    GConfig->flags = flags;
    services_.log.calls.clear();
    // boxes_ keeps every box across cases, so the check counts only boxes shown after this point.
    const size_t boxes_before = boxes_.shown().size();
    // A failure box, if one appeared, would be answered rather than block. The box count is what
    // the test checks.
    boxes_.On(cards::kInstallFailed, Click(L"confirm_btn"));
    window_->script = [&](TestWindow& w) {
      StartByClicks(w);
      std::thread([&] { w.Exit(); }).join();
    };
    window_->Exec();
    EXPECT_EQ(job_->stops, 1);
    EXPECT_FALSE(IsWindow(window_->hwnd()));
    EXPECT_EQ(boxes_.shown().size(), boxes_before) << "no box";
    ASSERT_EQ(window_->failures_shown.size(), 1u) << "the cancel reached the window";
    for (const auto& shown : window_->failures_shown) {
      // 0xFFFF0055 is the colour the test treats as the red failure text; a record fails only when
      // it is both visible and that colour.
      EXPECT_FALSE(shown.visible && shown.text_color == 0xFFFF0055u) << "the red failure text was shown";
    }
    const auto& calls = services_.log.calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "uninstall"), flags ? 1 : 0);
    EXPECT_EQ(GConfig->exit_code.Get(), kInstCancelled);
    TearDown();
  }
}

// The store stops the install while a box is open over the window: the box
// is hidden with the window at once, while the job is still stopping, rather
// than left alone on screen until the exit ends.
TEST_F(InstallWindowTest, AStopFromTheStoreHidesTheOpenBoxWithTheWindow) {
  // Quit box opened from the start card, and the feedback box opened from the installing card.
  const struct {
    const char* card;
    std::function<void(TestWindow&)> open;
  } cases[] = {
      {cards::kQuitInstall, [](TestWindow& w) { ASSERT_TRUE(ClickControl(w, L"close_btn")); }},
      {cards::kFeedbackTip,
       [](TestWindow& w) {
         StartByClicks(w);
         ASSERT_TRUE(ClickControl(w, L"feedback_icon"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    SetUp();
    std::atomic<bool> looked{false};
    std::optional<bool> box_shown_before, box_shown_after;
    bool main_hidden = false;
    // The job's stop lasts until the box has been looked at.
    job_->on_stop = [&looked] {
      for (int i = 0; i < 500 && !looked; ++i) Sleep(10);
    };
    std::thread store;
    const size_t boxes_before = boxes_.shown().size();
    // Runs while the box is open. It starts the store's Exit on another thread, pumps until the
    // main window hides, reads the box's visibility, then lets the stop finish.
    boxes_.On(c.card, [&](DuiLib::WindowImplBase& box) {
      box_shown_before = IsWindowVisible(box.GetHWND()) != FALSE;
      // Kept outside the handler and joined after Exec; the joinable check covers a run where the
      // handler never fired.
      store = std::thread([this] { window_->Exit(); });
      main_hidden = PumpMessagesUntil([this] { return !IsWindowVisible(window_->hwnd()); }, kWait);
      box_shown_after = IsWindowVisible(box.GetHWND()) != FALSE;
      looked = true;
    });
    // The script only opens the box; the store thread's Exit is what ends the window.
    window_->script = c.open;
    window_->Exec();
    if (store.joinable()) store.join();
    ASSERT_EQ(boxes_.shown().size(), boxes_before + 1);
    EXPECT_EQ(boxes_.shown().back(), c.card);
    EXPECT_EQ(box_shown_before, std::optional<bool>(true));
    EXPECT_TRUE(main_hidden);
    EXPECT_EQ(box_shown_after, std::optional<bool>(false)) << "the box stayed on screen without the window";
    EXPECT_EQ(job_->stops, 1);
    EXPECT_FALSE(IsWindow(window_->hwnd()));
    TearDown();
  }
}

TEST_F(InstallWindowTest, AStopBeforeTheWindowExistsLeavesItUnshown) {
  bool ran = false;
  window_->script = [&](TestWindow&) { ran = true; };
  // News before the window exists goes nowhere (not to this thread's queue).
  window_->OnInstallEvent({.state = kEventDownloading, .percent = 10});
  MSG stray{};
  // An HWND of -1 makes PeekMessage look only at messages posted to the thread itself, with no
  // window.
  EXPECT_FALSE(PeekMessageW(&stray, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));
  std::thread([&] { window_->Exit(); }).join();
  // The earlier Exit makes Exec return without a modal loop, so the script never runs.
  window_->Exec();
  EXPECT_FALSE(ran) << "no modal loop";
  // The handle may be null when no window was created, so it is checked before visibility.
  EXPECT_FALSE(window_->hwnd() && IsWindowVisible(window_->hwnd()));
  EXPECT_EQ(job_->stops, 1);
  EXPECT_EQ(services_.log.calls, (std::vector<std::string>{"remove task", "release mutex"}));
}

TEST_F(InstallWindowTest, AFullyInstalledProductShowsNoWindow) {
  // With pullup 1 the store is launched without a window; with 0 only the cleanup calls happen.
  for (int pullup : {1, 0}) {
    SCOPED_TRACE(pullup);
    SetUp();
    SetInstalledStateForTesting(InstalledState::kInstalledFully);
    GConfig->install_config.pullup_type = pullup;
    services_.log.calls.clear();
    bool ran = false;
    window_->script = [&](TestWindow&) { ran = true; };
    window_->Exec();
    EXPECT_FALSE(ran) << "no modal loop";
    EXPECT_FALSE(window_->hwnd() && IsWindowVisible(window_->hwnd()));
    std::vector<std::string> expected;
    if (pullup) expected.push_back("store launch");
    expected.insert(expected.end(), {"remove task", "release mutex"});
    EXPECT_EQ(services_.log.calls, expected);
    TearDown();
  }
}

TEST_F(InstallWindowTest, TheLegalLinksOpenTheirPages) {
  window_->script = [&](TestWindow& w) {
    ASSERT_TRUE(ClickControl(w, L"agreement_label"));
    ASSERT_TRUE(ClickControl(w, L"policy_label"));
    // The pages open through the services log, so the script waits for both calls before exiting.
    ASSERT_TRUE(PumpMessagesUntil([&] { return services_.log.calls.size() == 2; }, kWait));
    w.Exit();
  };
  window_->Exec();
  ASSERT_GE(services_.log.calls.size(), 2u);
  EXPECT_EQ(services_.log.calls[0], "web " + WideToUtf8(kUserAgreementUrl));
  EXPECT_EQ(services_.log.calls[1], "web " + WideToUtf8(kPrivacyPolicyUrl));
  // Only the first page is checked for an https address.
  EXPECT_TRUE(services_.log.calls[0].starts_with("web https://"));
  const auto clicks = EventsNamed(reports_, "dt_clck");
  ASSERT_EQ(clicks.size(), 2u);
  for (const auto& click : clicks) {
    EXPECT_EQ(click.params.at("card_id"), cards::kInstallStart);
    // Both links are reported under the one element id terms_label.
    EXPECT_EQ(click.params.at("element_id"), "terms_label");
  }
}

TEST_F(InstallWindowTest, AnInstallThatCompletesHandsOverToTheStoreAndCloses) {
  // The promise holds the job between its start and its install start. This keeps the installing
  // card up while the feedback box is opened; share() lets the copyable lambda hold it.
  std::promise<void> release;
  auto released = release.get_future().share();
  job_->script = [released](ScriptedJob& job) {
    job.NotifyStart();
    released.wait();
    job.NotifyInstallStart();
    job.NotifyComplete();
    return 0;
  };
  bool consent_enables = false;
  boxes_.On(cards::kFeedbackTip, Click(L"joinxv_btn", "feedback_box_over_installing"));
  // The support group fetched in the background reaches the window first.
  window_->after_group = [&](TestWindow& w) {
    EXPECT_EQ(w.group_cfg().xv_number, "42");
    Screenshot(w, "start_card_consent_given_before");
    ASSERT_TRUE(ClickControl(w, L"authorize_option"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return w.Find<DuiLib::Button>(L"install_btn")->IsEnabled(); }, kWait));
    // The enabled install button's text colour is compared to opaque white.
    consent_enables = w.Find<DuiLib::Button>(L"install_btn")->GetTextColor() == 0xFFFFFFFF;
    Screenshot(w, "start_card_consent");
    ASSERT_TRUE(ClickControl(w, L"install_btn"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return w.card() == cards::kInstalling; }, kWait));
    ASSERT_TRUE(ClickControl(w, L"feedback_icon"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return boxes_.shown().size() == 1; }, kWait));
    // Released only once the box is showing, so the job completes after the feedback box.
    release.set_value();
  };
  window_->Exec();
  EXPECT_TRUE(consent_enables);
  EXPECT_TRUE(GConfig->user_consent);
  EXPECT_EQ(services_.log.calls, (std::vector<std::string>{"group https://127.0.0.1/group/42 copy", "links",
                                                           "store launch", "remove task", "release mutex"}));
  EXPECT_EQ(GConfig->exit_code.Get(), 0);
  EXPECT_FALSE(IsWindow(window_->hwnd()));

  const auto clicks = EventsNamed(reports_, "dt_clck");
  std::vector<std::string> clicked;
  // Click reports appear in the order they were sent: the box's button comes before the feedback
  // icon that opened it.
  for (const auto& click : clicks) clicked.push_back(click.params.at("card_id") + " " + click.params.at("element_id"));
  EXPECT_EQ(clicked, (std::vector<std::string>{"install_start_card authorize_option", "install_start_card install_btn",
                                               "install_feedback_tip_card joinxv_btn", "installing_card feedback_icon"}));
  EXPECT_EQ(clicks[0].params.at("setup"), "enable");
  // The installing card's end carries the result and the duration; an
  // ordinary install hands over and exits from the installing card, so no
  // complete card is exposed.
  std::vector<std::string> card_ends;
  for (const auto& event : EventsNamed(reports_, "dt_imp_end")) {
    const std::string card = event.params.at("card_id");
    if (card == cards::kInstalling) {
      EXPECT_TRUE(event.params.contains("duration_time"));
    }
    // Consecutive ends on the same card collapse into one entry. For example, A A B B A gives A B
    // A.
    if (card_ends.empty() || card_ends.back() != card) card_ends.push_back(card);
  }
  EXPECT_EQ(card_ends, (std::vector<std::string>{"install_start_card", "install_feedback_tip_card", "installing_card"}));
}

}  // namespace

namespace {

// The mode is set before the window and job are rebuilt, because the constructor reads it.
// RemakeWindow is not used, since this job completes instead of waiting for a stop.
TEST_F(InstallWindowTest, InstallModeOneStartsAtOnceAndItsStartCardIsLegacy) {
  GConfig->install_config.install_mode = 1;
  window_ = std::make_shared<TestWindow>();
  job_ = std::make_shared<ScriptedJob>(window_);
  job_->SetInstalledButNotFullyForTesting([] { return false; });
  job_->script = [](ScriptedJob& job) {
    job.NotifyStart();
    job.NotifyComplete();
    return 0;
  };
  window_->SetJob(job_);
  window_->Exec();
  // Reset before the assertions, so an ASSERT that returns early still leaves mode 0 for later
  // tests.
  GConfig->install_config.install_mode = 0;
  EXPECT_EQ(services_.log.calls, (std::vector<std::string>{"links", "store launch", "remove task", "release mutex"}));
  // No click was needed; the start reports the install button as started.
  const auto clicks = EventsNamed(reports_, "dt_clck");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].params.at("element_id"), "install_btn");
  const auto shown = EventsNamed(reports_, "dt_imp");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].params.at("card_id"), cards::kInstallStart);
  EXPECT_EQ(shown[0].params.at("legacy"), "1");
}

// The support group's settings are fetched on a thread of their own; a
// system that gives none leaves the built-in settings, not a dead process.
TEST_F(InstallWindowTest, WithoutAThreadForTheSupportGroupTheBuiltInSettingsStay) {
  test_support::LogCapture log;
  {
    // The refusal is in effect only while the window is built, so only the constructor's thread
    // request for the group settings is refused.
    ThreadRefusalForTesting refusal([](std::string_view purpose) { return purpose == "support group settings"; });
    window_ = std::make_shared<TestWindow>();
  }
  std::string number_shown;
  window_->script = [&](TestWindow& w) {
    number_shown = w.group_cfg().xv_number;
    w.Exit();
  };
  window_->Exec();
  // XVGroupCfg() default-constructed gives the built-in settings the window is expected to keep.
  EXPECT_EQ(number_shown, XVGroupCfg().xv_number);
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("no thread for the support group settings"), std::string::npos) << text;
}

TEST_F(InstallWindowTest, WithNothingToInstallTheInstallButtonHandsOverToTheStore) {
  // With no job, the install button goes straight to completion.
  window_->SetJob(nullptr);
  window_->script = [&](TestWindow& w) { StartByClicks(w); };
  window_->Exec();
  // Through "installing" to the completion: the links, then the store.
  EXPECT_EQ(services_.log.calls,
            (std::vector<std::string>{"links", "store launch", "remove task", "release mutex"}));
  EXPECT_FALSE(IsWindow(window_->hwnd()));
}

}  // namespace

// --- on a display above 96 DPI ---

namespace {

SIZE ClientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return SIZE{client.right, client.bottom};
}

// 144 DPI is 1.5 × 96. So 664 × 480 becomes 996 × 720, the custom card's 580 becomes 870, and the
// 464 × 220 box becomes 696 × 330.
TEST_F(InstallWindowTest, AtOneAndAHalfTimesTheDpiTheCardsGrowAndClicksLandOnTheirControls) {
  DuiLib::UiResources::Instance().SetDpiForTesting(144);
  std::vector<SIZE> sizes;
  SIZE box_size{};
  boxes_.On(cards::kQuitInstall, [&box_size](DuiLib::WindowImplBase& box) {
    box_size = ClientSize(box.GetHWND());
    Screenshot(box, "quit_box_144dpi");
    // The handler has no ASSERT, and the click's result is ignored; a missed click shows up in the
    // later checks.
    ClickControl(box, L"cancel_btn");
  });
  window_->script = [&](TestWindow& w) {
    sizes.push_back(ClientSize(w.hwnd()));
    Screenshot(w, "start_card_144dpi");
    ASSERT_TRUE(ClickControl(w, L"expand_btn"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return w.card() == cards::kCustomInstall; }, kWait));
    sizes.push_back(ClientSize(w.hwnd()));
    Screenshot(w, "custom_card_144dpi");
    ASSERT_TRUE(ClickControl(w, L"expand_label"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return w.card() == cards::kInstallStart; }, kWait));
    sizes.push_back(ClientSize(w.hwnd()));
    StartByClicks(w);
    Screenshot(w, "installing_card_144dpi");
    ASSERT_TRUE(ClickControl(w, L"close_btn"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !boxes_.shown().empty(); }, kWait));
    ASSERT_TRUE(WaitForInputHandled());
    w.Exit();
  };
  window_->Exec();
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(std::make_pair(sizes[0].cx, sizes[0].cy), std::make_pair(996L, 720L)) << "664 x 480";
  EXPECT_EQ(std::make_pair(sizes[1].cx, sizes[1].cy), std::make_pair(996L, 870L)) << "664 x 580";
  EXPECT_EQ(std::make_pair(sizes[2].cx, sizes[2].cy), std::make_pair(996L, 720L));
  EXPECT_EQ(std::make_pair(box_size.cx, box_size.cy), std::make_pair(696L, 330L)) << "464 x 220";
  EXPECT_EQ(boxes_.shown(), std::vector<std::string>{cards::kQuitInstall});
  // Consent was given by the clicks in StartByClicks; TearDown clears it again.
  EXPECT_TRUE(GConfig->user_consent);
}

}  // namespace

// --- the carousel on the installing card ---

namespace {

// Colour of picture i, chosen by the digit at the end of its address.
constexpr uint32_t kPictureColours[] = {0xFFD03030, 0xFF30A040, 0xFF3050D0, 0xFFE0C020};

// The download clients of the test: libcurl "fetches" picture i of the
// configured ones once `released` is ready (an opaque picture of one colour,
// 8 x 4), except the missing one; WinHTTP never does.
WindowServices PictureServices(int missing, std::shared_future<void> released) {
  WindowServices services;
  services.picture_downloaders = [missing, released] {
    return PictureDownloaders{
        .curl =
            [missing, released](const std::string& url) -> std::optional<std::string> {
              released.wait();
              // The last character of the address is the picture's index. The addresses made in
              // SetUp end in 0 to 3, which keeps kPictureColours in range.
              const int index = url.back() - '0';
              if (index == missing) return std::nullopt;
              return test_support::SolidPicture(8, 4, kPictureColours[index]);
            },
        .winhttp = [](const std::string&) { return std::optional<std::string>(); }};
  };
  return services;
}

// "downloaded <i>" for the i-th configured picture, "skin <i>" for the skin's.
std::string ShownPicture(TestWindow& w) {
  // Downloaded pictures are matched first. Entries without a picture are skipped, so an empty
  // background never matches them; anything else is reported as "other".
  const std::wstring picture = w.Find<DuiLib::Control>(L"display_card")->GetBkImage();
  const auto& items = GConfig->carousel_images;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].picture.empty() && picture == items[i].picture) return "downloaded " + std::to_string(i);
  }
  for (int i = 0; i < 4; ++i) {
    if (picture == L"img/carousel_" + std::to_wstring(i) + L".png") return "skin " + std::to_string(i);
  }
  return "other " + WideToUtf8(picture);
}

// The colour the card shows, away from its controls.
uint32_t ShownColour(TestWindow& w) {
  // Renders the whole client area and samples a point one third across and five ninths down the
  // card. For a card at 0..600 × 0..360 that is (200, 200), away from its controls.
  const RECT& card = w.Find<DuiLib::Control>(L"display_card")->GetPos();
  const SIZE size = w.controls().GetClientSize();
  DuiLib::Canvas canvas(size.cx, size.cy);
  w.Render(canvas);
  return canvas.Pixel(card.left + (card.right - card.left) / 3, card.top + (card.bottom - card.top) * 5 / 9);
}

// Whether the pictures the window downloaded reached it (slot, then task).
bool PicturesTaken() {
  // Looks only at the first configured picture, which is filled in once the downloads have been
  // taken in.
  const auto& items = GConfig->carousel_images;
  return !items.empty() && !items.front().picture.empty();
}

// Which of the four buttons carries the mark of the shown picture.
std::vector<int> MarkedButtons(TestWindow& w) {
  std::vector<int> marked;
  for (int i = 0; i < 4; ++i) {
    const auto* button = w.Find<DuiLib::Control>((L"carousel_" + std::to_wstring(i) + L"_btn").c_str());
    // A button counts as marked only when its background equals the shown-picture mark.
    if (button->GetBkImage() == kCarouselButtonShown) marked.push_back(i);
  }
  return marked;
}

class CarouselWindowTest : public InstallWindowTest {
 protected:
  // The channel is saved and replaced with this process's id. Four pictures are configured with
  // addresses ending in 0 to 3, as PictureServices expects.
  void SetUp() override {
    InstallWindowTest::SetUp();
    channel_ = GConfig->install_config.channel_id;
    // A channel of this process alone, which names the pictures' former
    // folder (see the link test).
    GConfig->install_config.channel_id = GetCurrentProcessId();
    GConfig->carousel_images.assign(4, CarouselImage{});
    for (size_t i = 0; i < 4; ++i) GConfig->carousel_images[i].url = "http://127.0.0.1/carousel/" + std::to_string(i);
  }
  void TearDown() override {
    GConfig->install_config.channel_id = channel_;
    InstallWindowTest::TearDown();
  }

  // Waits until the shown picture changes and records it.
  void WaitForNextPicture(TestWindow& w, std::vector<std::string>& shown) {
    // Fails, naming the last recorded picture, if the shown picture has not changed within the
    // wait.
    ASSERT_TRUE(PumpMessagesUntil([&] { return ShownPicture(w) != shown.back(); }, kWait)) << shown.back();
    shown.push_back(ShownPicture(w));
  }

  std::optional<uint64_t> channel_;
};

// When any one picture is missing, all four buttons fall back to the skin's pictures, not just the
// missing one. Clicking buttons 2, 1 and 3 shows exactly that picture each time.
TEST_F(CarouselWindowTest, TheButtonsShowTheDownloadedPicturesOrTheSkinsWhenOneIsMissing) {
  const struct {
    const char* name;
    int missing;
    std::vector<std::string> shown;
    std::vector<uint32_t> colours;
  } cases[] = {
      {"all four arrive", -1, {"downloaded 0", "downloaded 2", "downloaded 1", "downloaded 3"},
       {kPictureColours[0], kPictureColours[2], kPictureColours[1], kPictureColours[3]}},
      {"the third is missing", 2, {"skin 0", "skin 2", "skin 1", "skin 3"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::promise<void> release;
    ScopedWindowServices pictures(PictureServices(c.missing, release.get_future().share()));
    // Rebuilt after the scoped services are installed, so the new window downloads through them.
    RemakeWindow();
    // The timer stays out of the way of the clicks.
    window_->carousel_period_ms = 600000;
    std::vector<std::string> shown;
    std::vector<uint32_t> colours;
    std::vector<std::vector<int>> marks;
    window_->script = [&](TestWindow& w) {
      // They arrive while the window shows its start card: the slot, then a
      // task on the window's thread.
      release.set_value();
      ASSERT_TRUE(PumpMessagesUntil(PicturesTaken, kWait)) << "the downloaded pictures reach the window";
      StartByClicks(w);
      shown.push_back(ShownPicture(w));
      colours.push_back(ShownColour(w));
      marks.push_back(MarkedButtons(w));
      Screenshot(w, std::string("carousel_") + (c.missing < 0 ? "downloaded" : "skin") + "_0");
      for (const wchar_t* button : {L"carousel_2_btn", L"carousel_1_btn", L"carousel_3_btn"}) {
        ASSERT_TRUE(ClickControl(w, button));
        WaitForNextPicture(w, shown);
        colours.push_back(ShownColour(w));
        marks.push_back(MarkedButtons(w));
      }
      Screenshot(w, std::string("carousel_") + (c.missing < 0 ? "downloaded" : "skin") + "_3");
      w.Exit();
    };
    window_->Exec();
    EXPECT_EQ(shown, c.shown);
    // Colours are checked only when all pictures were downloaded.
    if (!c.colours.empty()) {
      EXPECT_EQ(colours, c.colours);
    }
    EXPECT_EQ(marks, (std::vector<std::vector<int>>{{0}, {2}, {1}, {3}}));
    TearDown();
  }
}

// The pictures used to be written to "install-resources\<channel>_<app id or
// Pellora>" in the user's temporary folder; a link planted there by the
// user's programs would have led the elevated downloads into any folder.
TEST_F(CarouselWindowTest, ALinkPlantedAtThePicturesOldFolderIsNotWrittenThrough) {
  // The link is placed where the pictures' folder used to be: the channel, which SetUp made this
  // process's id, then the app id or the default name.
  const std::filesystem::path resources = GetTempProductDir(2);
  ASSERT_FALSE(resources.empty());
  const std::string app_id = GConfig->install_config.app_id.value_or(std::string());
  const std::filesystem::path link =
      resources / (std::to_wstring(GetCurrentProcessId()) + L"_" + (app_id.empty() ? L"Pellora" : Utf8ToWide(app_id)));
  std::error_code error;
  // Removes anything left from an earlier run so the link can be created.
  std::filesystem::remove(link, error);
  const std::filesystem::path target = test_support::MakeLinkTarget();
  ASSERT_TRUE(test_support::MakeFolderLink(link, target));
  std::promise<void> release;
  ScopedWindowServices pictures(PictureServices(-1, release.get_future().share()));
  RemakeWindow();
  window_->carousel_period_ms = 600000;
  std::string shown;
  window_->script = [&](TestWindow& w) {
    release.set_value();
    ASSERT_TRUE(PumpMessagesUntil(PicturesTaken, kWait));
    StartByClicks(w);
    shown = ShownPicture(w);
    w.Exit();
  };
  window_->Exec();
  EXPECT_EQ(shown, "downloaded 0");
  // The downloads must not have gone through the link: the target keeps only its own two entries.
  EXPECT_TRUE(test_support::LinkTargetIntact(target));
  std::vector<std::wstring> held;
  for (const auto& entry : std::filesystem::directory_iterator(target, error)) {
    held.push_back(entry.path().filename().wstring());
  }
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::wstring>{L"keep.txt", L"sub"}));
  std::filesystem::remove(link, error);
}

TEST_F(CarouselWindowTest, TheTimerMovesToTheNextPictureAndWrapsAround) {
  std::promise<void> release;
  ScopedWindowServices pictures(PictureServices(-1, release.get_future().share()));
  RemakeWindow();
  // A 150 ms period. Six pictures show the order 0 to 3 and the wrap back to 0 and 1.
  window_->carousel_period_ms = 150;
  std::vector<std::string> shown;
  window_->script = [&](TestWindow& w) {
    release.set_value();
    ASSERT_TRUE(PumpMessagesUntil(PicturesTaken, kWait));
    StartByClicks(w);
    shown.push_back(ShownPicture(w));
    while (shown.size() < 6 && !testing::Test::HasFatalFailure()) WaitForNextPicture(w, shown);
    w.Exit();
  };
  window_->Exec();
  EXPECT_EQ(shown, (std::vector<std::string>{"downloaded 0", "downloaded 1", "downloaded 2", "downloaded 3",
                                               "downloaded 0", "downloaded 1"}));
}

// Here the pictures are released only after the installing card is up.
TEST_F(CarouselWindowTest, PicturesThatArriveDuringTheInstallShowFromTheNextChangeOn) {
  std::promise<void> release;
  ScopedWindowServices pictures(PictureServices(-1, release.get_future().share()));
  RemakeWindow();
  window_->carousel_period_ms = 600000;
  std::vector<std::string> shown;
  bool taken_at_once = true;
  window_->script = [&](TestWindow& w) {
    StartByClicks(w);
    shown.push_back(ShownPicture(w));
    release.set_value();
    ASSERT_TRUE(PumpMessagesUntil(PicturesTaken, kWait));
    // The picture shown must not change merely because the downloads arrived; only the click on
    // button 1 changes it.
    taken_at_once = ShownPicture(w) != shown.back();
    ASSERT_TRUE(ClickControl(w, L"carousel_1_btn"));
    WaitForNextPicture(w, shown);
    w.Exit();
  };
  window_->Exec();
  EXPECT_EQ(shown, (std::vector<std::string>{"skin 0", "downloaded 1"}));
  EXPECT_FALSE(taken_at_once) << "the shown picture stays until the carousel moves";
}

}  // namespace

