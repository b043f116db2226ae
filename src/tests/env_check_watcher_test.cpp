// The environment-check watcher with a clock, pauses and store answers of the
// test's own: each pause moves the clock 2 s on and returns at once.
#include "src/tool/env_check_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "src/impl/installer_message_handlers.h"
#include "src/tests/job_test_support.h"
#include "tests/support/test_product.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Stands in for the clock, the pause and the store query that the watcher gets through
// EnvCheckWatchSystem; the counters and hooks let a test watch and steer each call as it happens.
struct FakeStore {
  // Starts five hours past the steady clock's epoch, so a heartbeat stamped from NowNs is far from
  // the zero that several tests store in EnvCheckHeartbeatTime.
  std::chrono::steady_clock::time_point now{std::chrono::hours(5)};
  int asks = 0;
  int sleeps = 0;
  // The reply to ask number n (from 1); nothing when the store is not there.
  std::function<std::optional<json>(int)> answer = [](int) { return std::nullopt; };
  std::function<void(int)> on_sleep = [](int) {};
  std::stop_source stop;

  // The callbacks capture this, so the FakeStore must outlive the watch that uses them; each
  // counter is bumped before its hook runs, so answer and on_sleep see numbers starting at 1.
  EnvCheckWatchSystem Get() {
    return {[this] { return now; },
            [this](std::chrono::milliseconds pause, std::stop_token) {
              // Every pause the watcher asks for must be 2 s; the stop token is ignored, so a stop
              // only takes effect when the watcher itself checks for it.
              EXPECT_EQ(pause, 2000ms);
              now += pause;
              on_sleep(++sleeps);
            },
            [this] { return answer(++asks); }};
  }
  // A heartbeat stored from this value is 0 s old at the following check, as the heartbeat test
  // relies on.
  int64_t NowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  }
};

// Keeps the order the front end received the events in, so comparing with kTimedOut also proves no
// extra event was sent.
std::vector<int32_t> States(const RecordingFrontEnd& front_end) {
  std::vector<int32_t> states;
  for (const auto& event : front_end.events()) states.push_back(event.state);
  return states;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Resumes the search after the end of each match, so overlapping hits are not counted:
  // Count("aaa", "aa") is 1.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A watch that gives up sends exactly this one event.
const std::vector<int32_t> kTimedOut{kEventEnvCheckTimeout};

}  // namespace

TEST(EnvCheckWatcher, WithoutAStoreItWaitsOutBothPhasesThenReportsOneTimeOut) {
  test_support::LogCapture capture;
  FakeStore store;
  RecordingFrontEnd front_end;
  CheckEnvironmentWatcher(false, front_end, store.stop.get_token(), store.Get());
  EXPECT_EQ(States(front_end), kTimedOut);
  // 15 web-view asks, each followed by a pause, then 16 heartbeat checks with pauses only between
  // them: 31 asks and 30 pauses.
  EXPECT_EQ(store.asks, 15 + 16);
  EXPECT_EQ(store.sleeps, 15 + 15) << "no pause after the last check";

  const std::string log = capture.StopAndRead();
  EXPECT_EQ(Count(log, "]: check webview failed\n"), 15u);
  EXPECT_EQ(Count(log, "]: check env working failed\n"), 16u);
  EXPECT_EQ(Count(log, "]: check env working failed to many times. notify time out\n"), 1u);
}

TEST(EnvCheckWatcher, AnswersWithoutAHeartbeatEndInATimeOut) {
  test_support::LogCapture capture;
  // EnvCheckHeartbeatTime is global and keeps its value across tests, so it is set here rather
  // than left to an earlier test.
  EnvCheckHeartbeatTime = 0;
  FakeStore store;
  store.answer = [](int) { return json{{"state", true}}; };
  RecordingFrontEnd front_end;
  // The store ran already: no web-view phase, the first check at once.
  CheckEnvironmentWatcher(true, front_end, store.stop.get_token(), store.Get());
  EXPECT_EQ(States(front_end), kTimedOut);
  EXPECT_EQ(store.asks, 16);
  const std::string log = capture.StopAndRead();
  EXPECT_EQ(Count(log, "]: query store state failed. timestamp not match\n"), 16u);
  EXPECT_EQ(Count(log, "]: check webview failed\n"), 0u);
}

TEST(EnvCheckWatcher, AFreshHeartbeatResetsTheCountOfFailedChecks) {
  FakeStore store;
  store.answer = [](int) { return json{{"state", true}}; };
  EnvCheckHeartbeatTime = 0;
  // After 15 failed checks a heartbeat arrives; it stays fresh for two more
  // checks (0 s and 2 s old), then 16 failures in a row end the watch.
  store.on_sleep = [&store](int sleep) {
    // The 15th pause follows the 15th failed check, when the fake clock has moved 30 s.
    if (sleep == 15) EnvCheckHeartbeatTime = store.NowNs();
  };
  RecordingFrontEnd front_end;
  CheckEnvironmentWatcher(true, front_end, store.stop.get_token(), store.Get());
  EXPECT_EQ(States(front_end), kTimedOut);
  // Asks 16 and 17 pass; ask 18 finds the heartbeat 4 s old and starts a new run of 16 failures,
  // ending at ask 33.
  EXPECT_EQ(store.asks, 15 + 2 + 16);
}

TEST(EnvCheckWatcher, AStopEndsTheWatchAtItsNextCheckWithoutAnEvent) {
  // The stop must be honoured the same way in the web-view phase and in the heartbeat phase.
  for (const bool store_was_running : {false, true}) {
    FakeStore store;
    store.on_sleep = [&store](int sleep) {
      if (sleep == 5) store.stop.request_stop();
    };
    RecordingFrontEnd front_end;
    CheckEnvironmentWatcher(store_was_running, front_end, store.stop.get_token(), store.Get());
    EXPECT_TRUE(front_end.events().empty()) << store_was_running;
    // The stop comes during the fifth pause, so the sixth ask never happens.
    EXPECT_EQ(store.asks, 5) << store_was_running;
  }
}

TEST(EnvCheckWatcher, TheWebviewPhaseEndsOnceTheStoreSaysItsWebviewIsLoaded) {
  test_support::LogCapture capture;
  FakeStore store;
  // Asks 1 to 3 each fail the web-view phase in a different way, with webview_loaded false,
  // webview_loaded missing, and a reply that is not an object; ask 4 ends the phase.
  store.answer = [](int ask) -> std::optional<json> {
    switch (ask) {
      case 1: return json{{"state", true}, {"webview_loaded", false}};
      case 2: return json{{"state", true}};
      case 3: return json("loaded");
      case 4: return json{{"state", true}, {"webview_loaded", true}};
      default: return std::nullopt;
    }
  };
  store.on_sleep = [&store](int sleep) {
    if (sleep == 4) store.stop.request_stop();
  };
  RecordingFrontEnd front_end;
  CheckEnvironmentWatcher(false, front_end, store.stop.get_token(), store.Get());
  EXPECT_EQ(store.asks, 5) << "four in the web-view phase, one heartbeat check";
  const std::string log = capture.StopAndRead();
  EXPECT_EQ(Count(log, "]: query store state failed. value invalid\n"), 2u);
  EXPECT_EQ(Count(log, "]: query store json failed\n"), 1u);
  EXPECT_EQ(Count(log, "]: check webview failed\n"), 3u);
  EXPECT_EQ(Count(log, "]: app store process exist\n"), 1u);
}

TEST(EnvCheckWatcher, StoreRepliesAreReadStrictly) {
  struct Case {
    const char* reply;
    bool read;
    bool state;
    std::optional<bool> webview_loaded;
  };
  // Only a bool state makes a reply readable; webview_loaded may be absent but, if present, must
  // be a bool, and extra keys are ignored.
  const Case cases[] = {
      {R"({"state":true})", true, true, std::nullopt},
      {R"({"state":false,"webview_loaded":true,"other":1})", true, false, true},
      {R"({"state":"true"})", false},
      {R"({"webview_loaded":true})", false},
      {R"({"state":true,"webview_loaded":null})", false},
      {R"({"state":true,"webview_loaded":1})", false},
      {R"([true])", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    const auto reply = QueryStoreState(json::parse(c.reply));
    ASSERT_EQ(reply.has_value(), c.read) << c.reply;
    // An unread reply has no fields to compare, so the field checks are skipped for it.
    if (!reply) continue;
    EXPECT_EQ(reply->state, c.state) << c.reply;
    EXPECT_EQ(reply->webview_loaded, c.webview_loaded) << c.reply;
  }
}

TEST(EnvCheckWatcher, TheOwnedThreadStopsWhileItPausesAndStartsOnlyOnce) {
  FakeStore store;
  EnvCheckWatchSystem system = store.Get();
  system.sleep = SystemForEnvCheckWatch().sleep;  // the real pause, cut short by a stop
  // Atomic because ask_store runs on the watcher's own thread while the test reads the count.
  std::atomic<int> asks{0};
  std::promise<void> first_ask;
  system.ask_store = [&asks, &first_ask] {
    // Only the first ask fulfils the promise; a second set_value on the same promise would throw.
    if (++asks == 1) first_ask.set_value();
    return std::optional<json>();
  };
  RecordingFrontEnd front_end;
  EnvironmentCheckWatcher watcher(system);
  ASSERT_TRUE(watcher.Start(true, front_end));
  // A second Start while the first watch is running is refused.
  EXPECT_FALSE(watcher.Start(true, front_end));
  first_ask.get_future().wait();
  watcher.RequestStop();
  watcher.Join();
  // A single ask means RequestStop cut the real 2 s pause short and the watcher never checked
  // again.
  EXPECT_EQ(asks.load(), 1) << "stopped during the first pause";
  EXPECT_TRUE(front_end.events().empty());
}
