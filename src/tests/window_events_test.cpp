// The window's analytics events: each card's element list in order, the keys
// each event carries, the installing card's end with result and duration,
// the SDK install mode's end lists, and the box events.
#include "src/events/window_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/report/tests/report_collector.h"
#include "src/config/global_config.h"
#include "src/events/card_ids.h"

namespace {

using namespace window_events;

class WindowEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    GConfig->exit_code.Set(7);
    GConfig->install_duration = SystemDuration(250'000);  // 25 ms
  }
  void TearDown() override {
    GConfig->exit_code.Set(0);
    GConfig->install_duration = SystemDuration(0);
    GConfig->install_ui = 0;
    GConfig->user_consent = false;
    GConfig->install_config.create_desktop_link = 1;
  }

  // "<event> <card> <element>" followed by the extra keys that are set.
  std::vector<std::string> Lines(size_t from = 0) {
    std::vector<std::string> lines;
    const auto events = collector_.events();
    for (size_t i = from; i < events.size(); ++i) {
      const auto& event = events[i];
      const auto& p = event.params;
      std::string line = event.name + " " + p.at("card_id") + " " + p.at("element_id");
      for (const char* key : {"legacy", "setup", "source_card_id", "error_code", "duration_time"}) {
        if (p.contains(key)) line += std::string(" ") + key + "=" + p.at(key);
      }
      lines.push_back(line);
      EXPECT_EQ(p.at("page_id"), GConfig->install_ui == 1 ? "popup_sdk_install" : "popup_install");
      EXPECT_TRUE(p.contains("new_install")) << "the common install keys";
    }
    return lines;
  }

  ReportCollector collector_;
};

TEST_F(WindowEventsTest, TheCardsReportTheirElementsInOrder) {
  struct Case {
    const char* name;
    std::function<void()> report;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"start card, consent never given",
       [] { ReportStartCardExposure(true, true); },
       {"dt_imp install_start_card close_btn legacy=1", "dt_imp install_start_card mini_btn legacy=1",
        "dt_imp install_start_card install_btn legacy=1",
        "dt_imp install_start_card authorize_option legacy=1 setup=disable",
        "dt_imp install_start_card terms_label legacy=1", "dt_imp install_start_card expand_btn legacy=1"}},
      {"custom card",
       [] {
         GConfig->install_config.create_desktop_link = 0;
         ReportCustomCardExposure(false);
       },
       {"dt_imp_end custom_install_card browse_btn", "dt_imp_end custom_install_card start_menu_option setup=enable",
        "dt_imp_end custom_install_card desktop_link_option setup=disable",
        "dt_imp_end custom_install_card auto_start_option setup=enable"}},
      {"installing card begins without the result",
       [] { ReportInstallingCardExposure(true); },
       {"dt_imp installing_card close_btn legacy=0", "dt_imp installing_card mini_btn legacy=0",
        "dt_imp installing_card feedback_icon", "dt_imp installing_card feedback_label"}},
      {"installing card ends with result and duration",
       [] { ReportInstallingCardExposure(false); },
       {"dt_imp_end installing_card close_btn legacy=0 error_code=7 duration_time=25",
        "dt_imp_end installing_card mini_btn legacy=0 error_code=7 duration_time=25",
        "dt_imp_end installing_card feedback_icon error_code=7 duration_time=25",
        "dt_imp_end installing_card feedback_label error_code=7 duration_time=25"}},
      {"complete card at the exit",
       [] {
         ReportCardExposure({cards::kInstallComplete, true});
       },
       {"dt_imp_end install_complete_card close_btn legacy=1", "dt_imp_end install_complete_card mini_btn legacy=1",
        "dt_imp_end install_complete_card complete_btn legacy=1"}},
      {"SDK mode: the start card's own end list",
       [] {
         GConfig->install_ui = 1;
         GConfig->user_consent = true;
         ReportCardExposure({cards::kInstallStart, false});
       },
       {"dt_imp_end install_start_card install_btn legacy=0", "dt_imp_end install_start_card cancel_btn legacy=0",
        "dt_imp_end install_start_card authorize_option legacy=0 setup=enable",
        "dt_imp_end install_start_card terms_label legacy=0", "dt_imp_end install_start_card close_btn legacy=0"}},
      {"SDK mode: the installing card",
       [] {
         GConfig->install_ui = 1;
         ReportCardExposure({cards::kInstalling, false});
       },
       {"dt_imp_end installing_card none_element error_code=7 duration_time=25",
        "dt_imp_end installing_card close_btn error_code=7 duration_time=25"}},
      {"SDK mode: no end for the custom and complete cards",
       [] {
         GConfig->install_ui = 1;
         ReportCardExposure({cards::kCustomInstall, false});
         ReportCardExposure({cards::kInstallComplete, true});
       },
       {}},
      {"an unknown card reports nothing",
       [] {
         ReportCardExposure({cards::kQuitInstall, false});
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = collector_.events().size();
    c.report();
    EXPECT_EQ(Lines(from), c.lines);
    TearDown();
    SetUp();
  }
}

TEST_F(WindowEventsTest, BoxesCarryTheirSourceAndTheResult) {
  ReportBoxExposure(true, cards::kFeedbackTip, cards::kInstalling);
  ReportBoxExposure(false, cards::kQuitInstall, cards::kInstallStart);
  ReportBoxClick(cards::kQuitInstall, cards::kInstallStart, "confirm_btn", {{"setup", "enable"}});
  ReportBoxClick(cards::kInstallFailed, cards::kInstalling, "confirm_btn");
  ReportClickLegacy(cards::kInstallComplete, "complete_btn", true);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "dt_imp install_feedback_tip_card close_btn source_card_id=installing_card error_code=7",
                         "dt_imp install_feedback_tip_card joinxv_btn source_card_id=installing_card error_code=7",
                         "dt_imp install_feedback_tip_card forum_btn source_card_id=installing_card error_code=7",
                         "dt_imp_end quit_install_card close_btn source_card_id=install_start_card error_code=7",
                         "dt_imp_end quit_install_card confirm_btn source_card_id=install_start_card error_code=7",
                         "dt_imp_end quit_install_card cancel_btn source_card_id=install_start_card error_code=7",
                         "dt_imp_end quit_install_card feedback_label source_card_id=install_start_card error_code=7",
                         "dt_imp_end quit_install_card feedback_icon source_card_id=install_start_card error_code=7",
                         "dt_clck quit_install_card confirm_btn setup=enable source_card_id=install_start_card "
                         "error_code=7 duration_time=25",
                         "dt_clck install_failed_card confirm_btn source_card_id=installing_card error_code=7",
                         "dt_clck install_complete_card complete_btn legacy=1",
                     }));
}

}  // namespace
