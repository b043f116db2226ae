#include "src/events/install_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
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

// Each report function, from its call to the event and every parameter of
// its own (the sixteen common ones come on top).
TEST(InstallEvents, EveryFunctionSendsItsEventWithItsOwnParameters) {
  struct Case {
    const char* call;
    std::function<void()> report;
    const char* event;
    ReportParams own;
  };
  GConfig->exit_code.Set(2);
  const Case cases[] = {
      {"download complete", [] { ReportDownloadComplete(1234); }, "installer_download_complete",
       {{"error_code", "2"}, {"result", "0"}, {"duration", "1234"}}},
      {"install complete", [] { ReportInstallComplete(5'000'000'000LL); }, "installer_install_complete",
       {{"error_code", "2"}, {"result", "0"}, {"duration", "5000000000"}}},
      {"error while requesting", [] { ReportStageError(2); }, "installer_download_complete",
       {{"error_code", "2"}, {"result", "-1"}}},
      {"error while downloading", [] { ReportStageError(3); }, "installer_download_complete",
       {{"error_code", "2"}, {"result", "-1"}}},
      {"cancel when downloaded", [] { ReportStageCancel(4); }, "installer_download_complete",
       {{"error_code", "2"}, {"result", "-2"}}},
      {"cancel while installing", [] { ReportStageCancel(5); }, "installer_install_complete",
       {{"error_code", "2"}, {"result", "-2"}}},
      {"error before the job", [] { ReportStageError(1); }, "installer_install_complete",
       {{"error_code", "2"}, {"result", "-1"}}},
      {"store launched", [] { ReportLaunchStore(true, "kro://open?x=1"); }, "installer_launch_store",
       {{"result", "1"}, {"protocol", "kro://open?x=1"}}},
      {"store not launched", [] { ReportLaunchStore(false, ""); }, "installer_launch_store",
       {{"result", "0"}, {"protocol", ""}}},
      {"engine failed", [] { ReportEngineInstallFailed("extract error"); }, "engine_install_failed",
       {{"msg", "extract error"}}},
      {"process begins", [] { ReportInstallerStage(0, true, 0, 0); }, "installer_stage",
       {{"state", "0"}, {"begin", "1"}, {"type", "0"}, {"duration", "0"}}},
      {"engine download ends", [] { ReportInstallerStage(1, false, 2, 3'000'000'000LL); }, "installer_stage",
       {{"state", "1"}, {"begin", "0"}, {"type", "2"}, {"duration", "3000000000"}}},
      {"install button", [] { ReportInstallerStage(4, false, 0, 812); }, "installer_stage",
       {{"state", "4"}, {"begin", "0"}, {"type", "0"}, {"duration", "812"}}},
      {"update wanted", [] { ReportInstallerUpdate(0, true); }, "installer_update",
       {{"update_step", "0"}, {"result", "1"}}},
      {"update failed", [] { ReportInstallerUpdate(1, false); }, "installer_update",
       {{"update_step", "1"}, {"result", "0"}}},
  };
  ReportParams common;
  FillCommonReportParams(common);
  for (const Case& c : cases) {
    EventCollector collector;
    c.report();
    ASSERT_EQ(collector.events.size(), 1u) << c.call;
    const Event& event = collector.events[0];
    EXPECT_EQ(event.name, c.event) << c.call;
    ReportParams expected = common;
    expected.insert(c.own.begin(), c.own.end());
    EXPECT_EQ(event.params, expected) << c.call;
  }
  GConfig->exit_code.Set(0);
}

// The job writes the failure record on its thread while an exit that gave up
// waiting for it reports it: the report reads the record under its lock.
TEST(InstallEvents, AnErrorReadsTheFailureRecordUnderItsLock) {
  EventCollector collector;
  std::unique_lock held(GConfig->failure_mutex);
  auto reporting = std::async(std::launch::async, [] { ReportError(); });
  // A report that took no lock is done long before this.
  EXPECT_EQ(reporting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "read without the lock";
  GConfig->error_message = "written meanwhile";
  held.unlock();
  reporting.get();
  ASSERT_EQ(collector.events.size(), 1u);
  EXPECT_EQ(collector.events[0].params.at("error_message"), "written meanwhile");
  GConfig->error_message.clear();
}

TEST(InstallEvents, AnErrorCarriesTheStoredDetailsAndTheInstallDuration) {
  EventCollector collector;
  GConfig->exit_code.Set(3);
  GConfig->current_component = "engine";
  GConfig->detail_codes[0] = 1603;
  GConfig->detail_codes[3] = -7;
  GConfig->error_message = "setup failed";
  GConfig->error_message_2 = "third";
  GConfig->install_duration = std::chrono::duration_cast<decltype(GConfig->install_duration)>(std::chrono::seconds(90));
  ReportError();
  ASSERT_EQ(collector.events.size(), 1u);
  const ReportParams& params = collector.events[0].params;
  EXPECT_EQ(params.at("error_code"), "3");
  EXPECT_EQ(params.at("current_component"), "engine");
  EXPECT_EQ(params.at("detail_code_0"), "1603");
  EXPECT_EQ(params.at("detail_code_1"), "0");
  EXPECT_EQ(params.at("detail_code_3"), "-7");
  EXPECT_EQ(params.at("error_message"), "setup failed");
  EXPECT_EQ(params.at("error_message_1"), "");
  EXPECT_EQ(params.at("error_message_2"), "third");
  EXPECT_EQ(params.at("duration_time"), "90000");
  EXPECT_EQ(params.size(), 16u + 12u);
}
