#include "src/events/install_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/config/global_config.h"

namespace {

using pellora_report::ReportParams;

struct Event {
  std::string name;
  ReportParams params;
};

// Collects the events reported while it lives.
class EventCollector {
 public:
  EventCollector() {
    pellora_report::Reporter::Instance().SetSinkForTesting(
        [this](const std::string& name, const ReportParams& params) { events.push_back({name, params}); });
  }
  ~EventCollector() { pellora_report::Reporter::Instance().SetSinkForTesting({}); }
  std::vector<Event> events;
};

}  // namespace

TEST(InstallEvents, CommonParametersComeFromTheConfiguration) {
  GConfig->flags = 5;
  GConfig->from = 9;
  GConfig->install_config.app_type = -1;
  ReportParams params{{"appid", "overwritten"}};
  FillCommonReportParams(params);
  GConfig->flags = 0;
  GConfig->from = 0;
  GConfig->install_config.app_type = 0;

  EXPECT_EQ(params.size(), 16u);
  EXPECT_EQ(params["appid"], "");
  EXPECT_EQ(params["apptype"], "4294967295");
  EXPECT_EQ(params["channel_id"], "2000");
  EXPECT_EQ(params["installer_version"], "1.0.0.0");
  EXPECT_EQ(params["brand_code"], "0");
  EXPECT_EQ(params["disk_strategy"], "-1");
  EXPECT_EQ(params["is_request_envtest"], "1");
  EXPECT_EQ(params["is_relate_engine"], "0");
  EXPECT_EQ(params["is_show_progress"], "1");
  EXPECT_EQ(params["from"], "9");
}

TEST(InstallEvents, ErrorBeforeTheJobRanCarriesTheStoredCode) {
  EventCollector collector;
  GConfig->exit_code.Set(101);
  GConfig->install_ui = 1;
  ReportError();
  GConfig->exit_code.Set(0);
  GConfig->install_ui = 0;
  ReportError({{"extra", "x"}});

  ASSERT_EQ(collector.events.size(), 2u);
  const auto& first = collector.events[0];
  EXPECT_EQ(first.name, "dt_error");
  EXPECT_EQ(first.params.at("error_code"), "101");
  EXPECT_EQ(first.params.at("duration_time"), "0");
  EXPECT_EQ(first.params.at("card_id"), "installing_card");
  EXPECT_EQ(first.params.at("page_id"), "popup_sdk_install");
  EXPECT_EQ(first.params.at("detail_code_3"), "0");
  EXPECT_EQ(collector.events[1].params.at("page_id"), "popup_install");
  EXPECT_EQ(collector.events[1].params.at("extra"), "x");
}

TEST(InstallEvents, StageFailuresCountAgainstDownloadOrInstall) {
  struct Case {
    int32_t stage;
    bool cancel;
    const char* event;
    const char* result;
  };
  const Case cases[] = {{2, false, "installer_download_complete", "-1"},
                        {4, true, "installer_download_complete", "-2"},
                        {5, true, "installer_install_complete", "-2"},
                        {1, false, "installer_install_complete", "-1"}};
  for (const auto& c : cases) {
    EventCollector collector;
    c.cancel ? ReportStageCancel(c.stage) : ReportStageError(c.stage);
    ASSERT_EQ(collector.events.size(), 1u);
    EXPECT_EQ(collector.events[0].name, c.event) << c.stage;
    EXPECT_EQ(collector.events[0].params.at("result"), c.result);
    EXPECT_EQ(collector.events[0].params.count("duration"), 0u);
  }
}

TEST(InstallEvents, ResultsStagesAndUpdates) {
  EventCollector collector;
  ReportDownloadComplete(1234);
  ReportInstallerStage(0, false, 0, 77);
  ReportInstallerUpdate(1, false);
  ReportLaunchStore(true, "kro://open");
  ReportEngineInstallFailed("extract error");
  ASSERT_EQ(collector.events.size(), 5u);
  EXPECT_EQ(collector.events[0].params.at("duration"), "1234");
  EXPECT_EQ(collector.events[0].params.at("result"), "0");
  EXPECT_EQ(collector.events[1].name, "installer_stage");
  EXPECT_EQ(collector.events[1].params.at("begin"), "0");
  EXPECT_EQ(collector.events[1].params.at("duration"), "77");
  EXPECT_EQ(collector.events[2].params.at("update_step"), "1");
  EXPECT_EQ(collector.events[2].params.at("result"), "0");
  EXPECT_EQ(collector.events[3].params.at("protocol"), "kro://open");
  EXPECT_EQ(collector.events[4].params.at("msg"), "extract error");
  EXPECT_EQ(collector.events[4].params.size(), 17u);
}
