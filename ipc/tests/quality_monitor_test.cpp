// The quality statistics: transit costs, the running totals kept in the
// user's registry across runs, and the exact form of the two stored values.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_constants.h"
#include "ipc/quality_monitor.h"

namespace {

using ipc::ClientType;
using ipc::IpcStatKey;

// A registry key of the test's own, removed at the end.
class StatsKey {
 public:
  // The process id and tick count keep concurrent runs from sharing a key; the destructor deletes
  // the key and everything under it.
  StatsKey()
      : path_(L"SOFTWARE\\PelloraTests\\ipc-stats-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount64())) {}
  ~StatsKey() { RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, path_); }
  const std::wstring& path() const { return path_; }

  // An absent value reads as "<missing>", which lets the tests tell a deleted value from an empty
  // one.
  std::string Read(const wchar_t* value) const {
    return WideToUtf8(RegReadString(HKEY_CURRENT_USER, RegView::k64, path_, value, L"<missing>"));
  }
  bool Write(const wchar_t* value, const std::string& text) const {
    return RegWriteString(HKEY_CURRENT_USER, RegView::k64, path_, value, Utf8ToWide(text));
  }

 private:
  std::wstring path_;
};

const IpcStatKey kAppStatus{ClientType::kInstaller, ClientType::kPckroSdk, 80001};
const IpcStatKey kStoreUri{ClientType::kInstaller, ClientType::kAppStore, 10003};

TEST(TransitCost, CountsOnlyTimeThatHasPassed) {
  // The cost is the receive time minus the send time; it is 0 when there is no send time or the
  // send time is later, which includes UINT64_MAX, where a plain subtraction would wrap.
  EXPECT_EQ(ipc::TransitCost(1000, 1250), 250u);
  EXPECT_EQ(ipc::TransitCost(1250, 1250), 0u);
  EXPECT_EQ(ipc::TransitCost(std::nullopt, 1250), 0u) << "no send time";
  EXPECT_EQ(ipc::TransitCost(1251, 1250), 0u) << "a send time in the future";
  EXPECT_EQ(ipc::TransitCost(UINT64_MAX, 5), 0u);
}

TEST(QualityStatistics, FirstRunWritesItsCountsInTheStoredForm) {
  StatsKey key;
  ipc::IpcQualityMonitor monitor(key.path());
  monitor.CountSend(kAppStatus, true);
  monitor.CountSend(kAppStatus, false);
  monitor.CountRecv(kStoreUri, 300);
  monitor.CountRecv(kStoreUri, 100);
  monitor.CountRecv(kStoreUri, 0);
  monitor.SaveSendAnalysis();
  monitor.SaveRecvAnalysis();
  // Two sends, one successful, give success 1 of total 2; keys are stored in sorted order as a
  // list of [key, counters] pairs.
  EXPECT_EQ(key.Read(ipc::kSendAnalysisValue),
            R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":1,"total":2}]])");
  // avg_cost is (300 + 100 + 0) / 3 = 133.33, stored as the whole number 133.
  EXPECT_EQ(key.Read(ipc::kRecvAnalysisValue),
            R"([[{"from":10008,"msg_id":10003,"to":10001},{"avg_cost":133,"total":3}]])");
}

TEST(QualityStatistics, StoredTotalsAreAddedAndAveragedByCount) {
  StatsKey key;
  ASSERT_TRUE(key.Write(ipc::kSendAnalysisValue,
                        R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":4,"total":5}],)"
                        R"([{"from":10008,"msg_id":80001,"to":20001},{"success":100,"total":100}],)"
                        R"([{"from":10011,"msg_id":9999,"to":10001},{"success":0,"total":1}]])"));
  ASSERT_TRUE(key.Write(ipc::kRecvAnalysisValue,
                        R"([[{"from":10008,"msg_id":10003,"to":10001},{"avg_cost":100,"total":3}],)"
                        R"([{"from":1,"msg_id":2,"to":3},{"avg_cost":0,"total":0}]])"));
  ipc::IpcQualityMonitor monitor(key.path());
  monitor.CountSend(kAppStatus, true);
  monitor.CountRecv(kStoreUri, 200);
  monitor.SaveSendAnalysis();
  monitor.SaveRecvAnalysis();

  // A key stored twice keeps its first counters.
  const ipc::SendStats sent = monitor.LoadSendAnalysis();
  EXPECT_EQ(sent.size(), 2u);
  // The first stored pair for the key (5 total, 4 success) plus this run's one success gives {6,
  // 5}; the duplicate pair with 100/100 is dropped.
  EXPECT_EQ(sent.at(kAppStatus), (ipc::SendStat{6, 5}));
  EXPECT_EQ(sent.at((IpcStatKey{ClientType::kInstallerDownloader, ClientType::kAppStore, 9999})),
            (ipc::SendStat{1, 0}));
  const ipc::RecvStats received = monitor.LoadRecvAnalysis();
  EXPECT_EQ(received.size(), 2u);
  // The average is weighted by count: (100 * 3 + 200 * 1) / 4 = 125, with total 3 + 1 = 4.
  EXPECT_EQ(received.at(kStoreUri), (ipc::RecvStat{4, 125}));
  // A stored entry with total 0 is kept as it stands, not dropped.
  EXPECT_EQ(received.at((IpcStatKey{static_cast<ClientType>(1), static_cast<ClientType>(3), 2})), (ipc::RecvStat{0, 0}));
  EXPECT_EQ(key.Read(ipc::kSendAnalysisValue), "<missing>") << "loading removes the value";
  EXPECT_EQ(key.Read(ipc::kRecvAnalysisValue), "<missing>");
}

TEST(QualityStatistics, MalformedStoredValuesAreReplacedByThisRun) {
  // The values are, in order: not JSON, an object, a pair without counters, a key without msg_id,
  // counters without success, a pair not wrapped in a list, and a cut-off list.
  const char* const malformed[] = {
      "DEFAULT_VALUE",
      "{}",
      R"([[{"from":10008,"msg_id":80001,"to":20001}]])",
      R"([[{"from":10008,"to":20001},{"success":1,"total":1}]])",
      R"([[{"from":10008,"msg_id":80001,"to":20001},{"total":1}]])",
      R"([{"from":10008,"msg_id":80001,"to":20001}])",
      R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":1,"total":1}],)",
  };
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    // Each case gets a fresh key, which is deleted at the end of its iteration, so no case sees
    // another's value.
    StatsKey key;
    ASSERT_TRUE(key.Write(ipc::kSendAnalysisValue, text));
    ipc::IpcQualityMonitor monitor(key.path());
    monitor.CountSend(kAppStatus, true);
    monitor.SaveSendAnalysis();
    // The malformed value is dropped, and only this run's single successful send is written.
    EXPECT_EQ(key.Read(ipc::kSendAnalysisValue),
              R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":1,"total":1}]])");
  }
}

}  // namespace
