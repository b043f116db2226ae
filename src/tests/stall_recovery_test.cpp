#include "src/impl/stall_recovery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/impl/component_list.h"

namespace {

// What a series of speed reports made the stall recovery do.
struct Outcome {
  double offset = 0;
  std::vector<int> pauses;    // 1-based positions of the reports that paused and resumed
  std::vector<int> restarts;  // the same for restarts
  StallCounters counters;
};

struct Report {
  int64_t speed;
  int count;
  bool user_paused = false;
};

Outcome Play(const std::vector<Report>& series) {
  Outcome outcome;
  int position = 0;
  for (const Report& report : series) {
    for (int i = 0; i < report.count; ++i) {
      const StallStep step = NextStallStep(outcome.counters, report.speed, report.user_paused);
      ++position;
      outcome.offset += step.offset_increase;
      if (step.action == StallAction::kPauseAndResume) outcome.pauses.push_back(position);
      if (step.action == StallAction::kRestart) outcome.restarts.push_back(position);
    }
  }
  return outcome;
}

}  // namespace

TEST(StallRecovery, SteadyDataOrShortGapsNeedNoHelp) {
  const Outcome steady = Play({{65536, 300}});
  EXPECT_EQ(steady.offset, 0);
  EXPECT_TRUE(steady.pauses.empty());
  EXPECT_TRUE(steady.restarts.empty());

  std::vector<Report> gappy = {{1, 1}};
  for (int i = 0; i < 20; ++i) gappy.insert(gappy.end(), {{0, 20}, {1, 1}});
  const Outcome gaps = Play(gappy);
  EXPECT_EQ(gaps.offset, 20 * 3) << "each gap of 20 empty reports lifts the progress 3 times";
  EXPECT_TRUE(gaps.pauses.empty());
  EXPECT_TRUE(gaps.restarts.empty());
}

TEST(StallRecovery, AStallLiftsTheProgressBySixAndIsPausedAndResumedOnce) {
  // The first empty report after data only notes the zero; the 31 after it
  // make the stall, handled at the 32nd empty report.
  const Outcome outcome = Play({{4096, 10}, {0, 36}, {4096, 10}});
  EXPECT_EQ(outcome.offset, 6);
  EXPECT_EQ(outcome.pauses, std::vector<int>{10 + 32});
  EXPECT_TRUE(outcome.restarts.empty());
  EXPECT_EQ(outcome.counters.stall_count, 1);
  EXPECT_EQ(outcome.counters.idle_count, 0);

  // Five more empty reports after the resume start the next lift.
  EXPECT_EQ(Play({{4096, 10}, {0, 40}}).offset, 7);
}

TEST(StallRecovery, DataThatNeverComesBackRestartsAtTheFourthStall) {
  const Outcome outcome = Play({{4096, 1}, {0, 126}});
  EXPECT_EQ(outcome.pauses, (std::vector<int>{1 + 32, 1 + 63, 1 + 94}));
  EXPECT_EQ(outcome.restarts, std::vector<int>{1 + 125});
  EXPECT_EQ(outcome.offset, 24);
  EXPECT_EQ(outcome.counters.stall_count, 0) << "a restart begins the count afresh";
  EXPECT_EQ(outcome.counters.idle_count, 1) << "the report after the restart counts again";
}

TEST(StallRecovery, EmptyReportsDuringAUserPauseAreNoStall) {
  const Outcome paused = Play({{4096, 5}, {0, 200, true}});
  EXPECT_EQ(paused.offset, 0);
  EXPECT_TRUE(paused.pauses.empty());
  EXPECT_TRUE(paused.restarts.empty());

  // After the resume the idle run starts from nothing: the stall needs 31
  // empty reports again, not one.
  const Outcome resumed = Play({{4096, 5}, {0, 29}, {0, 50, true}, {0, 31}});
  EXPECT_EQ(resumed.pauses, std::vector<int>{5 + 29 + 50 + 31});
}

TEST(StallRecovery, DisplayedPercent) {
  const struct {
    double offset;
    int64_t total, downloaded;
    uint64_t listed;
    double shown;
  } cases[] = {
      {0, 200, 50, 999, 25},   // the kit's own share, against the size it knows
      {6, 100, 10, 0, 16},     // lifted by the stall offset
      {2, 100, 96, 0, 98},     // up to 98 the offset stays
      {3, 100, 96, 0, 96},     // above 98 it is dropped, not capped
      {0, 0, 50, 200, 25},     // size not known yet: the listed size
      {0, 0, 500, 200, 100},   // more than listed never shows more than all
      {3, 0, 50, 0, 3},        // no size anywhere: the kit's share is 0
      {0, 100, 100, 0, 100},
  };
  for (const auto& c : cases) {
    const double shown = DisplayedPercent(c.offset, c.total, c.downloaded, c.listed);
    EXPECT_FALSE(std::isnan(shown));
    EXPECT_DOUBLE_EQ(shown, c.shown) << c.offset << " " << c.total << " " << c.downloaded << " " << c.listed;
  }
}

TEST(StallRecovery, KitThreadsFollowTheHardwareUpToTheKitsLimit) {
  const struct {
    int64_t hardware;
    std::optional<int> count;
  } cases[] = {{-1, 1}, {0, 1}, {1, 1}, {8, 8}, {100, 100}, {101, std::nullopt}, {128, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(KitThreadCount(c.hardware), c.count) << c.hardware;
}

TEST(ComponentList, FilterTable) {
  // Columns: engine type, client type; then whether types 0 to 6 are kept.
  const struct {
    int32_t engine_type, client_type;
    bool kept[7];
  } cases[] = {
      {0, -1, {false, true, false, false, false, false, false}},
      {1, -1, {false, true, true, true, false, false, false}},
      {2, -1, {false, true, false, false, true, false, false}},
      {0, 4, {false, true, false, false, true, false, false}},
      {1, 4, {false, true, true, true, true, false, false}},
      {3, 1, {false, true, false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    for (int type = 0; type <= 6; ++type) {
      EXPECT_EQ(KeepComponent(static_cast<ComponentType>(type), c.engine_type, c.client_type), c.kept[type])
          << "type " << type << " engine " << c.engine_type << " client " << c.client_type;
    }
  }
  EXPECT_FALSE(KeepComponent(static_cast<ComponentType>(9), 1, 4));
}

TEST(ComponentList, SelectionKeepsTheOrderAndAFullInstallKeepsEverything) {
  const std::vector<data::Component> all = {{10, kComponentCloudGame, "game"},
                                            {20, kComponentEngine, "engine"},
                                            {30, kComponentStoreClient, "store"},
                                            {40, kComponentAndroidSubsystem, "android"}};
  const auto names = [](const std::vector<data::Component>& components) {
    std::vector<std::string> names;
    for (const auto& component : components) names.push_back(component.name);
    return names;
  };
  EXPECT_EQ(names(SelectComponents(all, false, 1, -1)), (std::vector<std::string>{"engine", "store", "android"}));
  EXPECT_EQ(names(SelectComponents(all, false, 0, -1)), std::vector<std::string>{"store"});
  EXPECT_EQ(names(SelectComponents(all, true, 0, -1)), (std::vector<std::string>{"game", "engine", "store", "android"}));
  EXPECT_EQ(TotalSize(all), 100u);
  EXPECT_EQ(TotalSize({}), 0u);
}

TEST(ComponentList, NamesMustStayInsideTheComponentFolder) {
  for (const char* name : {"PelloraStore", "engine-1.2_x64", "名字", "a b", "CONSOLE", "COM10", "LPT", "xCON", "NULL.7z",
                           "COM\u00B4"}) {
    EXPECT_TRUE(data::IsPlainComponentName(name)) << name;
  }
  // Outside the folder, or a name Windows reads as a device or as another name.
  for (const char* name : {"", ".", "..", "..\\x", "../x", "a/b", "C:x", "a\tb", "*", "a?", "CON", "con", "Nul.txt",
                           "aux.tar.gz", "PRN ", "COM1", "com9.7z", "LPT1", "Lpt9", "COM0", "LPT0", "COM\u00B9",
                           "lpt\u00B3.x", "CON .txt", "store.", "store ", "a. ", "CONIN$", "conout$", "CONOUT$.7z"}) {
    EXPECT_FALSE(data::IsPlainComponentName(name)) << name;
  }
  EXPECT_EQ(ArchivePath(L"D:\\PelloraData\\Component", {1, kComponentStoreClient, "Store"}),
            L"D:\\PelloraData\\Component\\Store.7z");
  EXPECT_EQ(ArchivePath(L"D:\\Downloads\\", {1, kComponentStoreClient, "Store"}), L"D:\\Downloads\\Store.7z");
}
