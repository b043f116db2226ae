// The whole library in a host process of its own (trovel_client_probe.exe)
// against the tests' collection service: the events and their parameters
// as the service decodes them, the event store after failed uploads, a
// later process that sends what an earlier one stored (also when the earlier
// one was killed and the later one is short), the stop's bound
// with a service that never answers, reports made while the host exits, and
// the library's own log.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/services/test_services.h"
#include "tests/support/process_runner.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct StoredRow {
  int64_t report_count;
  int64_t last_upload_failed_time;
  int running;
  std::string content;
};

class TrovelClientE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::MakeTempFolder(L"trovel-e2e");
    static std::atomic<int> counter{0};
    const std::string unique = std::to_string(GetCurrentProcessId()) + "X" + std::to_string(++counter);
    app_key_ = "E2EKEY" + unique;
    session_ = "trovel-e2e-" + unique;
    service_port_ = test_services::Port("collection_tcp", test_services::Services::kCollection);
  }

  void TearDown() override {
    try {
      test_services::ForgetCollectionEvents(session_);
    } catch (const std::exception&) {
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    // The library's INI files of this key.
    wchar_t roaming[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming))) {
      const std::wstring key(app_key_.begin(), app_key_.end());
      for (const wchar_t* subfolder : {L"TrovelConfig", L"TvConfig"}) {
        fs::remove(fs::path(roaming) / L"Morvale" / subfolder / (key + L".ini"), ignored);
      }
    }
  }

  // Runs the probe from `probe_folder` (the library's log lands beside it)
  // with the test's key, database folder and session.
  Json RunProbe(std::map<std::string, std::string> options, const fs::path& probe_folder = {}) {
    const fs::path result = folder_ / ("result" + std::to_string(++runs_) + ".json");
    options["result"] = Utf8(result);
    const auto child = RunProbeProcess(std::move(options), probe_folder);
    EXPECT_TRUE(child.started && child.finished);
    EXPECT_EQ(child.exit_code, 0u);
    const Json parsed = Json::parse(test_support::ReadFileBytes(result), nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << "the probe wrote no result";
    return parsed.is_object() ? parsed : Json::object();
  }

  test_support::ChildResult RunProbeProcess(std::map<std::string, std::string> options,
                                            const fs::path& probe_folder = {}) {
    fs::path probe = test_support::ExeFolder() / L"trovel_client_probe.exe";
    if (!probe_folder.empty()) {
      fs::create_directories(probe_folder);
      fs::copy_file(probe, probe_folder / probe.filename(), fs::copy_options::overwrite_existing);
      probe = probe_folder / probe.filename();
    }
    options.try_emplace("app_key", app_key_);
    options.try_emplace("db_path", Utf8(folder_));
    options.try_emplace("session", session_);
    options.try_emplace("port", std::to_string(service_port_));
    std::wstring command = L"\"" + probe.wstring() + L"\"";
    for (const auto& [name, value] : options) {
      const std::string argument = name + "=" + value;
      command += L" \"" + fs::u8path(argument).wstring() + L"\"";
    }
    return test_support::RunChild(command, {}, 120000);
  }

  // RunProbe, stopping the library only once the collection service has
  // received what `received` asks for (at most a minute), so the uploads run
  // while the transport runs, with its long waits for replies.
  Json RunProbeUntil(std::map<std::string, std::string> options, const std::function<bool(const Json&)>& received,
                     const fs::path& probe_folder = {}) {
    const std::string name = "Local\\" + session_ + "-stop" + std::to_string(runs_ + 1);
    const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, fs::u8path(name).wstring().c_str());
    EXPECT_TRUE(go);
    options["stop_on"] = name;
    auto run = std::async(std::launch::async, [&] { return RunProbe(options, probe_folder); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!received(Events()) && std::chrono::steady_clock::now() < deadline) {
      if (run.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
    }
    EXPECT_TRUE(received(Events())) << Events().dump();
    SetEvent(go);
    const Json result = run.get();
    CloseHandle(go);
    return result;
  }

  fs::path DbFile() const { return folder_ / ("tl_" + app_key_ + "_0e.db"); }

  std::vector<StoredRow> Rows() const {
    std::vector<StoredRow> rows;
    if (!fs::exists(DbFile())) return rows;
    SQLite::Database database(Utf8(DbFile()), SQLite::OPEN_READONLY, 2000);
    SQLite::Statement select(database,
                             "SELECT report_count, last_upload_failed_time, running, event_content FROM "
                             "trovel_events ORDER BY id");
    while (select.executeStep()) {
      rows.push_back({select.getColumn(0).getInt64(), select.getColumn(1).getInt64(), select.getColumn(2).getInt(),
                      select.getColumn(3).getString()});
    }
    return rows;
  }

  Json Events() const { return test_services::CollectionEvents(session_); }

  fs::path folder_;
  std::string app_key_;
  std::string session_;
  int service_port_ = 0;
  int runs_ = 0;
};

TEST_F(TrovelClientE2eTest, EventsArriveWithTheLibraryParameters) {
  constexpr int kEvents = 6;
  // Delivered while the transport runs, with its long waits for replies: a
  // stopping transport waits 0.5 s, which a loaded machine's collection
  // service can miss, and a reply that comes too late is sent again.
  const Json result = RunProbe({{"events", std::to_string(kEvents)},
                                {"stop_timeout", "20000"},
                                {"after_stop", "1"},
                                {"wait_delivered", "60000"}});
  const std::string device_id = result.value("device_id", "");
  EXPECT_TRUE(std::regex_match(device_id, std::regex("[0-9a-f]{32}"))) << device_id;

  const Json events = Events();
  ASSERT_EQ(events.size(), static_cast<size_t>(kEvents)) << events.dump();
  std::map<int, Json> by_number;
  std::set<std::string> log_ids;
  for (const Json& event : events) {
    EXPECT_EQ(event.at("event_code"), "probe_event");
    EXPECT_EQ(event.at("answer"), "accept");
    const Json& params = event.at("params");
    by_number[std::stoi(params.at("n").get<std::string>())] = params;
    EXPECT_EQ(std::to_string(event.at("event_time").get<int64_t>()), params.at("event_time"));
    log_ids.insert(params.at("log_id").get<std::string>());
  }
  ASSERT_EQ(by_number.size(), static_cast<size_t>(kEvents));
  EXPECT_EQ(log_ids.size(), static_cast<size_t>(kEvents));
  const int64_t first_log_id = std::stoll(by_number[0].at("A100").get<std::string>());
  int64_t previous_time = 0;
  for (const auto& [n, params] : by_number) {
    SCOPED_TRACE(n);
    // Reported in this order by one thread: the numbers follow it.
    EXPECT_EQ(params.at("seq"), std::to_string(n));
    EXPECT_EQ(params.at("A100"), std::to_string(first_log_id + n));
    const int64_t event_time = std::stoll(params.at("event_time").get<std::string>());
    EXPECT_GE(event_time, previous_time);
    previous_time = event_time;
    EXPECT_EQ(params.at("A34"), params.at("event_time"));
    EXPECT_EQ(params.at("event_code"), "probe_event");
    EXPECT_EQ(params.at("log_version"), "1.1.2.3");
    EXPECT_TRUE(std::regex_match(params.at("log_id").get<std::string>(),
                                 std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
    EXPECT_EQ(params.at("report_count"), "0");
    EXPECT_EQ(params.at("platform"), "win");
    EXPECT_EQ(params.at("A3"), device_id);
    EXPECT_EQ(params.at("A50"), device_id);
    EXPECT_EQ(params.at("A99"), "Y");
    EXPECT_EQ(params.at("A67"), "trovel_client_probe.exe");
    EXPECT_EQ(params.at("A88"), "0");
    EXPECT_EQ(params.at("probe_common"), "common value");
    EXPECT_EQ(params.at("collection_session"), session_);
    EXPECT_EQ(params.at("collection_reply"), "accept");
  }
  // Delivered events leave the store; the one reported after the stop was
  // neither sent nor stored.
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(result.value("stored_rows", -1), 0);
}

TEST_F(TrovelClientE2eTest, FailedUploadsLeaveTheRowToTheBackOff) {
  const struct {
    const char* name;
    std::map<std::string, std::string> options;
    bool reaches_service;
  } cases[] = {
      {"rejected by the service", {{"reply", "reject"}}, true},
      {"upload type 2", {{"upload_type", "2"}}, false},
      {"service down", {{"port", std::to_string(test_services::ClosedPort())}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = c.options;
    options["events"] = "1";
    options["stop_timeout"] = "20000";
    const std::time_t before = std::time(nullptr);
    if (c.reaches_service) {
      // The three attempts while the transport runs: each waits for its
      // verdict before the next goes out.
      RunProbeUntil(options, [](const Json& events) { return events.size() >= 3; });
    } else {
      RunProbe(options);
    }
    const std::vector<StoredRow> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].report_count, 3);
    EXPECT_EQ(rows[0].running, 0);
    EXPECT_GE(rows[0].last_upload_failed_time, before - 1);
    EXPECT_LE(rows[0].last_upload_failed_time, std::time(nullptr) + 1);
    EXPECT_NE(rows[0].content.find("\"report_count\":\"3\""), std::string::npos) << rows[0].content;

    const Json events = Events();
    if (c.reaches_service) {
      // Three attempts in a row, each telling how many came before it.
      ASSERT_EQ(events.size(), 3u);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].at("params").at("report_count"), std::to_string(i));
    } else {
      EXPECT_TRUE(events.empty());
    }
    test_services::ForgetCollectionEvents(session_);
    fs::remove(DbFile());
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(Utf8(DbFile()) + suffix);
  }
}

TEST_F(TrovelClientE2eTest, StoredEventsAreSentByTheNextProcess) {
  RunProbe({{"events", "2"}, {"stop_timeout", "20000"}, {"port", std::to_string(test_services::ClosedPort())}});
  ASSERT_EQ(Rows().size(), 2u);
  EXPECT_TRUE(Events().empty());

  // The next run reports nothing new; its first load of the store sends them.
  const Json result = RunProbe({{"events", "0"}, {"wait_delivered", "30000"}});
  EXPECT_GT(result.value("delivered_ms", -1.0), 0) << "the stored events did not leave the store";
  EXPECT_TRUE(Rows().empty());
  const Json events = Events();
  ASSERT_EQ(events.size(), 2u);
  std::set<std::string> numbers;
  for (const Json& event : events) {
    numbers.insert(event.at("params").at("n").get<std::string>());
    EXPECT_EQ(event.at("params").at("report_count"), "3");
  }
  EXPECT_EQ(numbers, (std::set<std::string>{"0", "1"}));
}

TEST_F(TrovelClientE2eTest, AKilledRunsEventsGoOutWithAShortNextRun) {
  // More events than one load takes; the run is killed while its uploads
  // fail, with some rows still marked as its own.
  constexpr int kEvents = 12;
  const auto killed = RunProbeProcess({{"events", std::to_string(kEvents)},
                                       {"port", std::to_string(test_services::ClosedPort())},
                                       {"kill_when_stored", std::to_string(kEvents)}});
  ASSERT_TRUE(killed.started && killed.finished);
  EXPECT_EQ(killed.exit_code, 9u);
  ASSERT_EQ(Rows().size(), static_cast<size_t>(kEvents));
  EXPECT_TRUE(Events().empty());

  // The next run reports nothing and lives at most 2.5 s before its stop,
  // less than the pause between two regular loads of the store: what the
  // killed run stored goes out within that run, each event once.
  const Json result = RunProbe({{"events", "0"}, {"wait_delivered", "2500"}, {"stop_timeout", "20000"}});
  RecordProperty("delivered_ms", std::to_string(result.value("delivered_ms", -1.0)));
  EXPECT_TRUE(Rows().empty());
  const Json events = Events();
  std::multiset<std::string> numbers;
  for (const Json& event : events) numbers.insert(event.at("params").at("n").get<std::string>());
  std::multiset<std::string> expected;
  for (int i = 0; i < kEvents; ++i) expected.insert(std::to_string(i));
  EXPECT_EQ(numbers, expected) << events.dump();
}

TEST_F(TrovelClientE2eTest, StopEndsWithinItsBoundWhenTheServiceHangs) {
  // The upload starts while the transport runs, with its long waits (3 s for
  // each part of the reply); the service never answers.
  const Json result = RunProbeUntil({{"events", "1"}, {"reply", "hang"}, {"stop_timeout", "1000"}},
                                    [](const Json& events) { return events.size() == 1; });
  const double stop_ms = result.value("stop_ms", -1.0);
  // The whole drain wait, then the upload under way is abandoned at once:
  // well within the stop time-out plus the stopping transport's one-receive
  // bound, and long before the upload's own wait would end.
  EXPECT_GE(stop_ms, 950);
  EXPECT_LT(stop_ms, 1500);
  // Not delivered: it stays in the store for the next run.
  const std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].running, 1);
  EXPECT_EQ(rows[0].report_count, 0);
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(TrovelClientE2eTest, WithoutStorageEventsAreSentAndNothingIsWritten) {
  RunProbeUntil({{"events", "2"}, {"storage", "0"}, {"stop_timeout", "20000"}},
                [](const Json& events) { return events.size() >= 2; });
  EXPECT_EQ(Events().size(), 2u);
  EXPECT_FALSE(fs::exists(DbFile()));
}

TEST_F(TrovelClientE2eTest, DebugLogBesideTheExecutableOnlyWithDebug) {
  const fs::path quiet = folder_ / L"quiet";
  RunProbe({{"events", "1"}, {"stop_timeout", "20000"}, {"empty_code", "1"}, {"wait_delivered", "60000"}}, quiet);
  EXPECT_FALSE(fs::exists(quiet / L"trovel_report.log"));

  const fs::path loud = folder_ / L"loud";
  const Json result = RunProbe(
      {{"events", "1"}, {"stop_timeout", "20000"}, {"empty_code", "1"}, {"debug", "1"}, {"wait_delivered", "60000"}},
      loud);
  const std::vector<std::string> lines = Lines(loud / L"trovel_report.log");
  ASSERT_GE(lines.size(), 6u);
  const std::string time = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})";
  EXPECT_TRUE(std::regex_match(lines.front(),
                               std::regex(time + R"( \[tid=\d+\]\[Info\]\[logger\.cpp:Trovel::Logger::Start@:\d+\] Start\.\.\.)")))
      << lines.front();
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(time + " End\\.\\.\\."))) << lines.back();
  const auto has = [&](const std::string& pattern) {
    for (const std::string& line : lines) {
      if (std::regex_search(line, std::regex(pattern))) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(R"(\[Info\]\[trovel_client\.cpp:TrovelClient::InitSDK@:\d+\] sdk init debug:true, db path:)"));
  // Only the first four characters of the device identifier.
  const std::string device_id = result.value("device_id", "");
  EXPECT_TRUE(has("\\] Live Debug Device Id: " + device_id.substr(0, 4) + "$"));
  EXPECT_TRUE(has(
      R"(\[Error\]\[trovel_client\.cpp:TrovelClient::PackAndHandOver@:\d+\] MakeTrovelRequest FAILED\. event_code: $)"));
  EXPECT_TRUE(has(R"(\] Run_Request, event_code=probe_event, log_id=[0-9A-F-]{36}, event_time=\d+, report_count=1$)"));
  EXPECT_TRUE(has(R"(\] Request_Succeed, event_code=probe_event, .*report_count=1$)"));
  // Debug sends under the debug key, into its own database file.
  EXPECT_TRUE(fs::exists(folder_ / L"tl_QAVIEWMARKER0042_0e.db"));
  EXPECT_EQ(Events().size(), 2u);
}

// The library works in the user's places (its profile, INI files, store and
// log) only once its host has handed it a user-files scope, whatever the
// host's order. Reports made before the set-up wait for it, and every event
// of a run carries one device identifier. Each case runs its own copy of the
// probe, whose processes share no identifier with other programs, and names
// a roaming folder of its own for it.
TEST_F(TrovelClientE2eTest, NothingIsMadeInTheUsersPlacesBeforeAScopeAndEachRunHasOneIdentifier) {
  const struct {
    const char* name;
    std::map<std::string, std::string> options;
    bool profile;  // the device profile is made once the scope is there
    bool kept;     // the store, the INI files and the log are made
  } cases[] = {
      {"reports before the set-up", {{"early_events", "3"}}, true, true},
      {"the identifier asked for before the set-up", {{"early_events", "3"}, {"id_before_init", "1"}}, false, true},
      {"no scope at all", {{"early_events", "3"}, {"scope", "0"}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_services::ForgetCollectionEvents(session_);
    const fs::path run = test_support::MakeTempFolder(L"trovel-scope");
    const fs::path roaming = run / L"Roaming";
    fs::create_directories(roaming);
    auto options = c.options;
    options["roaming"] = Utf8(roaming);
    options["db_path"] = "Morvale\\trovel";  // below the roaming folder
    options["events"] = "2";
    options["debug"] = "1";
    options["stop_timeout"] = "20000";
    const Json result = RunProbeUntil(
        options, [](const Json& events) { return events.size() >= 5; }, run / L"probe");

    EXPECT_TRUE(result.value("roaming_empty_at_init", false)) << "nothing was made before the set-up";
    const std::string device_id = result.value("device_id", "");
    EXPECT_TRUE(std::regex_match(device_id, std::regex("[0-9a-f]{32}"))) << device_id;
    if (c.options.contains("id_before_init")) EXPECT_EQ(result.value("id_before_init", ""), device_id);
    const Json events = Events();
    EXPECT_EQ(events.size(), 5u) << "the early reports are sent too: " << events.dump();
    for (const Json& event : events) EXPECT_EQ(event.at("params").at("A3"), device_id) << event.dump();

    const fs::path profile = roaming / L"Morvale" / L"trovel" / L"GlobalMgr.db";
    EXPECT_EQ(fs::exists(profile), c.profile);
    if (c.profile) EXPECT_NE(test_support::ReadFileBytes(profile).find("config1=" + device_id), std::string::npos);
    // With debug on the library works under the debug key.
    EXPECT_EQ(fs::exists(roaming / L"Morvale" / L"TrovelConfig" / L"QAVIEWMARKER0042.ini"), c.kept);
    EXPECT_EQ(fs::exists(roaming / L"Morvale" / L"trovel" / L"tl_QAVIEWMARKER0042_0e.db"), c.kept);
    EXPECT_EQ(fs::exists(run / L"probe" / L"trovel_report.log"), c.kept);
    if (!c.kept) EXPECT_TRUE(fs::is_empty(roaming)) << "no scope: nothing at all in the roaming folder";
    std::error_code ignored;
    fs::remove_all(run, ignored);
  }
}

TEST_F(TrovelClientE2eTest, ReportsMadeWhileTheProcessExitsLetItEndCleanly) {
  // Threads of the host go on reporting after the stop and while the
  // process exits: the library's objects and OpenSSL stay usable to the end.
  // RunProbe expects exit code 0 and the result file of each run.
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    const Json result = RunProbe({{"report_through_exit", "4"}, {"stop_timeout", "500"}});
    EXPECT_TRUE(result.contains("stop_ms"));
  }
}

TEST_F(TrovelClientE2eTest, EachFailedLineCountsTheAttemptsOfItsFailure) {
  // Every upload is rejected: each event's three attempts fail one after the
  // other, and each new attempt is already on a worker while its failed
  // predecessor's line is written.
  constexpr int kEvents = 8;
  const fs::path folder = folder_ / L"failing";
  RunProbe({{"events", std::to_string(kEvents)}, {"reply", "reject"}, {"stop_timeout", "20000"}, {"debug", "1"}},
           folder);
  std::map<std::string, std::vector<std::string>> counts_by_log_id;
  const std::regex failed(R"(\] Request_Failed, event_code=probe_event, log_id=([0-9A-F-]{36}), .*report_count=(\d+)$)");
  for (const std::string& line : Lines(folder / L"trovel_report.log")) {
    std::smatch match;
    if (std::regex_search(line, match, failed)) counts_by_log_id[match[1]].push_back(match[2]);
  }
  ASSERT_EQ(counts_by_log_id.size(), static_cast<size_t>(kEvents));
  for (const auto& [log_id, counts] : counts_by_log_id) {
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "2", "3"})) << log_id;
  }
}

}  // namespace
