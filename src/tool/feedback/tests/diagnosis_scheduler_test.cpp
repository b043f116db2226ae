// At most one diagnosis a minute, and the path handed back always names one
// that was started.
#include "src/tool/feedback/diagnosis_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/places/temp_folders.h"
#include "src/tool/feedback/feedback_actions.h"

namespace {

constexpr int64_t kStart = 17'490'000'000'000'000;  // some moment of 2025

struct Launched {
  std::string remote_path;
  std::wstring archive_path;
};

class DiagnosisSchedulerTest : public testing::Test {
 protected:
  DiagnosisScheduler scheduler_{[this] { return now_; },
                                [this](const std::string& remote_path, const std::wstring& archive_path) {
                                  launched_.push_back({remote_path, archive_path});
                                  return launch_works_;
                                }};
  int64_t now_ = kStart;
  bool launch_works_ = true;
  std::vector<Launched> launched_;
};

}  // namespace

TEST_F(DiagnosisSchedulerTest, AStartIsNamedByItsTime) {
  const std::string path = scheduler_.Start();

  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(path, BuildDiagnosisRemotePath(std::to_string(kStart)));
  EXPECT_EQ(launched_[0].remote_path, path);
  EXPECT_EQ(launched_[0].archive_path, GetTempProductDir(0) + L"PelloraDiagnosis-" + std::to_wstring(kStart) + L".7z");
}

TEST_F(DiagnosisSchedulerTest, WithinAMinuteTheRunningOneIsNamedAndNoneStarts) {
  const std::string first = scheduler_.Start();
  now_ = kStart + 599'000'000;  // 59.9 s

  EXPECT_EQ(scheduler_.Start(), first);
  EXPECT_EQ(launched_.size(), 1u);

  now_ = kStart + 600'000'000;  // exactly 60 s
  const std::string second = scheduler_.Start();
  EXPECT_EQ(launched_.size(), 2u);
  EXPECT_EQ(second, BuildDiagnosisRemotePath(std::to_string(kStart + 600'000'000)));
  EXPECT_NE(second, first);
}

TEST_F(DiagnosisSchedulerTest, AClockSetBackDoesNotHoldTheNextStartOff) {
  scheduler_.Start();
  now_ = kStart - 36'000'000'000;  // an hour back
  scheduler_.Start();
  EXPECT_EQ(launched_.size(), 2u);
}

TEST_F(DiagnosisSchedulerTest, WhenNothingStartsThePathOfTheLastStartIsHandedBack) {
  launch_works_ = false;
  EXPECT_EQ(scheduler_.Start(), "") << "no diagnosis at all yet";
  launch_works_ = true;
  now_ += 1;
  const std::string started = scheduler_.Start();
  now_ += 600'000'000;
  launch_works_ = false;

  EXPECT_EQ(scheduler_.Start(), started);
  EXPECT_EQ(launched_.size(), 3u);
  launch_works_ = true;
  now_ += 1;
  EXPECT_NE(scheduler_.Start(), started) << "a start that failed does not count for the minute";
}
