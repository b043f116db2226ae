// The endpoint's life in a process of its own (ipc_endpoint_child): it
// starts once, and its shutdown ends a waiting query, waits for a running
// handler, refuses every later send and query, releases the inited marker
// and adds this run's counts to those the registry holds; a peer that keeps
// writing damaged fragments does not hold the shutdown up.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_constants.h"
#include "tests/support/process_runner.h"

namespace {

std::map<std::string, std::string> ReadResults(const std::filesystem::path& file) {
  std::map<std::string, std::string> results;
  std::istringstream lines(test_support::ReadFileBytes(file));
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) results[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return results;
}

// The stored counters of one key, found by its three numbers.
nlohmann::json StoredCounters(const std::wstring& key, const wchar_t* value, int from, int to, int msg_id) {
  const auto stored =
      nlohmann::json::parse(WideToUtf8(RegReadString(HKEY_CURRENT_USER, RegView::k64, key, value, L"[]")));
  for (const auto& element : stored) {
    if (element[0] == nlohmann::json{{"from", from}, {"to", to}, {"msg_id", msg_id}}) return element[1];
  }
  return nullptr;
}

std::wstring UniqueProduct() {
  return L"PelloraIpcTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
}

TEST(Lifecycle, ShutdownStopsEverythingOnceAndSavesTheStatistics) {
  const std::wstring product = UniqueProduct();
  const std::wstring key = L"SOFTWARE\\Morvale\\" + product;
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, key, ipc::kSendAnalysisValue,
                             LR"([[{"from":10019,"msg_id":80001,"to":30001},{"success":3,"total":3}]])"));
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, key, ipc::kRecvAnalysisValue,
                             LR"([[{"from":10019,"msg_id":62001,"to":10019},{"avg_cost":0,"total":1}]])"));
  const std::filesystem::path folder = test_support::MakeTempFolder(L"ipc-lifecycle");
  const std::filesystem::path result_file = folder / L"results.txt";
  const auto child = test_support::RunChild(
      L"\"" + (test_support::ExeFolder() / L"ipc_endpoint_child.exe").wstring() + L"\" lifecycle " + product +
          L" \"" + result_file.wstring() + L"\"",
      {}, 60000);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_code, 0u);
  auto results = ReadResults(result_file);

  EXPECT_EQ(results["own_type"], "10019") << "a second Init with another type changes nothing";
  EXPECT_EQ(results["marker_while_running"], "1");
  EXPECT_EQ(results["sent_with_receiver"], "1");
  EXPECT_EQ(results["sent_without_receiver"], "0");
  EXPECT_EQ(results["sent_to_self"], "1");
  EXPECT_EQ(results["handler_started"], "1");
  EXPECT_EQ(results["query_arrived"], "1");
  EXPECT_EQ(results["handler_finished_before_uninit_returned"], "1");
  EXPECT_EQ(results["query_ended"], "1");
  EXPECT_EQ(results["query_code"], "4") << "Uninit during the wait";
  EXPECT_LT(std::stoll(results["query_ms_after_stop"]), 2500) << "the query notices within one slice";
  EXPECT_EQ(results["marker_after_uninit"], "0");
  EXPECT_EQ(results["send_after_uninit"], "0");
  EXPECT_LT(std::stoll(results["send_after_uninit_ms"]), 500);
  EXPECT_EQ(results["query_after_uninit"], "4");
  EXPECT_EQ(results["marker_after_init_after_uninit"], "0") << "no way back to running";

  // The run's counts added to the stored ones; nothing counted after Uninit.
  EXPECT_EQ(StoredCounters(key, ipc::kSendAnalysisValue, 10019, 30001, 80001),
            (nlohmann::json{{"total", 5}, {"success", 4}}));
  EXPECT_EQ(StoredCounters(key, ipc::kSendAnalysisValue, 10019, 30001, 9999),
            (nlohmann::json{{"total", 1}, {"success", 1}}));
  EXPECT_EQ(StoredCounters(key, ipc::kSendAnalysisValue, 10019, 10019, 62001),
            (nlohmann::json{{"total", 1}, {"success", 1}}));
  const nlohmann::json received = StoredCounters(key, ipc::kRecvAnalysisValue, 10019, 10019, 62001);
  ASSERT_TRUE(received.is_object());
  EXPECT_EQ(received["total"], 2);
  EXPECT_GE(received["avg_cost"].get<std::int64_t>(), 0);

  RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// A peer of the same user writes a damaged fragment onto the endpoint's
// channel every 200 ms, before and after the stop. Each woke the receive
// task, which skipped it and began its wait anew, so it never saw the stop:
// the shutdown took 6 s and let the task run on into the process's exit. Now
// the shutdown ends the task within its usual bound and the process has no
// thread left of the endpoint.
TEST(Lifecycle, DamagedFragmentsThatKeepComingDoNotHoldUpTheShutdown) {
  const std::wstring product = UniqueProduct();
  const std::wstring key = L"SOFTWARE\\Morvale\\" + product;
  const std::filesystem::path folder = test_support::MakeTempFolder(L"ipc-stop-under-damage");
  const std::filesystem::path result_file = folder / L"results.txt";
  const auto child =
      test_support::RunChild(L"\"" + (test_support::ExeFolder() / L"ipc_endpoint_child.exe").wstring() +
                                 L"\" stop-under-damage " + product + L" \"" + result_file.wstring() + L"\"",
                             {}, 120000);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_code, 0u);
  auto results = ReadResults(result_file);

  EXPECT_EQ(results["own_queue_opened"], "1");
  EXPECT_EQ(results["receivers_while_running"], "1");
  EXPECT_GE(std::stoi(results["fragments_before_stop"]), 10) << "the peer wrote while the endpoint ran";
  const long long uninit_ms = std::stoll(results["uninit_ms"]);
  std::printf("the shutdown took %lld ms\n", uninit_ms);
  EXPECT_LT(uninit_ms, ipc::kReceiveTaskStopTimeout.count()) << "the shutdown waited out the receive task";
  EXPECT_EQ(results["receivers_after_uninit"], "0") << "the receive task ended and closed its channel";
  EXPECT_EQ(results["fragments_went_on"], "1") << "the peer kept writing after the stop";
  EXPECT_EQ(results["threads_after_stop"], results["threads_before_init"]) << "a thread of the endpoint is left";

  RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
