// The parameters of an event: which source wins a key, the library's own
// keys, and numbers that stay distinct when many threads report at once.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "report/params/event_params.h"
#include "report/trovel_client.h"

namespace Trovel {
namespace {

constexpr char kDevice[] = "0123456789abcdef0123456789abcdef";
constexpr int64_t kTime = 1700000000123;

class ClientForTest : public TrovelClient {
 public:
  using TrovelClient::PrepareParams;
};

TEST(EventParams, LaterSourcesWin) {
  enum Winner { kCaller, kCommon, kLibrary, kGetter };
  const struct {
    const char* key;
    std::optional<std::string> caller, common, getter;
    Winner winner;
    const char* library_value;  // what the library sets, when fixed
  } cases[] = {
      {"custom", "caller", std::nullopt, std::nullopt, kCaller, nullptr},
      {"custom", "caller", "common", std::nullopt, kCommon, nullptr},
      {"custom", "caller", "common", "getter", kGetter, nullptr},
      {"custom", std::nullopt, std::nullopt, "getter", kGetter, nullptr},
      {"seq", "99", std::nullopt, std::nullopt, kLibrary, nullptr},
      {"platform", "mac", "linux", std::nullopt, kLibrary, "win"},
      {"A3", "caller-id", "common-id", std::nullopt, kLibrary, kDevice},
      {"A3", "caller-id", "common-id", "getter-id", kGetter, nullptr},
      {"report_count", "5", std::nullopt, std::nullopt, kLibrary, "0"},
      {"log_version", "9", std::nullopt, std::nullopt, kLibrary, "1.1.2.3"},
      {"event_code", "caller-code", std::nullopt, "getter-code", kGetter, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " won by " + std::to_string(c.winner));
    ParamMap caller, common;
    param::ParamGetterMap getters;
    if (c.caller) caller[c.key] = *c.caller;
    if (c.common) common[c.key] = *c.common;
    if (c.getter) getters[c.key] = [value = *c.getter] { return value; };
    const ParamMap result = BuildEventParams("code", caller, kTime, common, getters, kDevice);
    ASSERT_TRUE(result.contains(c.key));
    const std::string& value = result.at(c.key);
    switch (c.winner) {
      case kCaller:
        EXPECT_EQ(value, *c.caller);
        break;
      case kCommon:
        EXPECT_EQ(value, *c.common);
        break;
      case kGetter:
        EXPECT_EQ(value, *c.getter);
        break;
      case kLibrary:
        if (c.library_value) {
          EXPECT_EQ(value, c.library_value);
        }
        if (c.caller) {
          EXPECT_NE(value, *c.caller);
        }
        if (c.common) {
          EXPECT_NE(value, *c.common);
        }
        break;
    }
  }
}

TEST(EventParams, CallerValuesAreCheckedCommonValuesAreNot) {
  // Bytes that are not UTF-8 in any code page's reading stay invalid only
  // where nothing checks them.
  const std::string invalid = "\x80";
  const ParamMap result = BuildEventParams("code", {{"caller", invalid}}, kTime, {{"common", invalid}}, {}, kDevice);
  EXPECT_NE(result.at("caller"), invalid);
  EXPECT_EQ(result.at("common"), invalid);
}

TEST(EventParams, LibraryKeys) {
  const ParamMap result = BuildEventParams("launch", {}, kTime, {}, {}, kDevice);
  EXPECT_EQ(result.at("event_time"), "1700000000123");
  EXPECT_EQ(result.at("A34"), result.at("event_time"));
  EXPECT_EQ(result.at("event_code"), "launch");
  EXPECT_TRUE(std::regex_match(result.at("seq"), std::regex("[0-9]+")));
  EXPECT_TRUE(std::regex_match(result.at("log_id"),
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  EXPECT_EQ(result.at("report_count"), "0");
  EXPECT_EQ(result.at("platform"), "win");
  EXPECT_EQ(result.at("A3"), kDevice);
  EXPECT_EQ(result.at("A50"), kDevice);
  EXPECT_EQ(result.at("A99"), "Y");
  EXPECT_TRUE(std::regex_match(result.at("A100"), std::regex("[1-9][0-9]*")));
  EXPECT_EQ(result.at("A67"), "trovel_test.exe");
  EXPECT_EQ(result.at("A88"), "0");
  EXPECT_EQ(result.size(), 14u);
  EXPECT_NE(BuildEventParams("launch", {}, kTime, {}, {}, kDevice).at("log_id"), result.at("log_id"));
}

TEST(EventParams, SequenceAndLogIdAreDistinctAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kEvents = 50;
  std::vector<std::vector<ParamMap>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEvents; ++i) results[t].push_back(ClientForTest::PrepareParams("e", {}, kTime));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> sequence, log_ids;
  for (const auto& thread_results : results) {
    int64_t previous = -1;
    for (const ParamMap& params : thread_results) {
      sequence.insert(params.at("seq"));
      log_ids.insert(params.at("A100"));
      const int64_t seq = std::stoll(params.at("seq"));
      EXPECT_GT(seq, previous) << "one thread's events are numbered in its order";
      previous = seq;
    }
  }
  EXPECT_EQ(sequence.size(), static_cast<size_t>(kThreads * kEvents));
  EXPECT_EQ(log_ids.size(), static_cast<size_t>(kThreads * kEvents));
}

TEST(EventParams, CommonParamsMergeAndGetTheDeviceId) {
  TrovelClient::set_common_params({{"first", "1"}, {"kept", "k"}});
  EXPECT_EQ(TrovelClient::common_params().at("A3"), TrovelClient::TrovelDeviceId());
  TrovelClient::set_common_params({{"first", "2"}, {"A3", "given"}});
  const ParamMap& common = TrovelClient::common_params();
  EXPECT_EQ(common.at("first"), "2");
  EXPECT_EQ(common.at("kept"), "k");
  EXPECT_EQ(common.at("A3"), "given");
  // Each event still carries the device identifier.
  EXPECT_EQ(ClientForTest::PrepareParams("e", {}, kTime).at("A3"), TrovelClient::TrovelDeviceId());

  TrovelClient::set_common_param_getters({{"from_getter", [] { return std::string("g"); }}});
  EXPECT_EQ(TrovelClient::common_param_getters().size(), 1u);
  EXPECT_EQ(ClientForTest::PrepareParams("e", {}, kTime).at("from_getter"), "g");
  TrovelClient::set_common_param_getters({});
}

}  // namespace
}  // namespace Trovel
