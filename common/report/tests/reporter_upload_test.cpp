// The reporter over the whole reporting library: its set-up hands the library
// the configuration, the static parameters and the getters; the events reach
// the tests' collection service with all three, the first one sent from the
// worker and the later ones from their callers, and the shutdown order (the
// worker first, then the transport) loses none of them.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/report/reporter.h"
#include "report/trovel_client.h"
#include "tests/services/test_services.h"
#include "tests/support/process_runner.h"

namespace {

std::string ThreadText() { return std::to_string(GetCurrentThreadId()); }

}  // namespace

TEST(ReporterUpload, EventsReachTheServiceWithStaticParametersAndGettersFromTheRightThreads) {
  const std::filesystem::path folder = test_support::MakeTempFolder(L"reporter-upload");
  const std::string session = "reporter-upload-" + std::to_string(GetCurrentProcessId());
  TrovelConfig config;
  config.app_key = "REPORTERUPLOAD01";
  const std::u8string db_path = folder.u8string();
  config.db_path.assign(db_path.begin(), db_path.end());
  config.collection_host = "127.0.0.1";
  config.collection_port = test_services::Port("collection_tcp", test_services::Services::kCollection);
  config.stop_timeout_ms = 10000;  // the stop returns as soon as all are sent
  // A host with its user's rights: the events are stored before they go.
  config.user_files_scope = [] { return std::shared_ptr<void>(); };
  const pellora_report::ReportParams static_params{{"collection_session", session}, {"biz_id", "Pellora"}};
  const param::ParamGetterMap getters{{"reporting_thread", ThreadText}};

  auto& reporter = pellora_report::Reporter::Instance();
  // Before the set-up, on the caller; sent once the transport runs.
  reporter.Report("before_init", {{"n", "0"}, {"collection_session", session}});
  reporter.Init(config, static_params, getters);
  reporter.Report("first", {{"n", "1"}});
  for (int i = 2; i <= 5; ++i) reporter.Report("later", {{"n", std::to_string(i)}});
  reporter.StopWorker();
  reporter.Report("after_stop", {{"n", "6"}});
  TrovelClient::UninitSDK();

  const nlohmann::json events = test_services::CollectionEvents(session);
  test_services::ForgetCollectionEvents(session);
  std::map<std::string, nlohmann::json> by_number;
  for (const auto& event : events) by_number[event["params"].value("n", "")] = event;
  ASSERT_EQ(by_number.size(), 7u) << events.dump(1);
  EXPECT_EQ(by_number.count("0"), 1u) << "a report before the set-up is handed to the library all the same";
  const std::string caller = ThreadText();
  const auto& first = by_number["1"];
  EXPECT_EQ(first["event_code"], "first");
  EXPECT_EQ(first["params"]["biz_id"], "Pellora");
  EXPECT_NE(first["params"]["reporting_thread"], caller) << "the first report is sent by the worker";
  EXPECT_EQ(by_number["6"]["params"]["reporting_thread"], caller) << "after the stop, on the caller";
  for (const auto& [number, event] : by_number) {
    EXPECT_EQ(event["answer"], "accept") << number;
    // The getters are the library's from its set-up on.
    EXPECT_EQ(event["params"].value("reporting_thread", "").empty(), number == "0") << number;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
