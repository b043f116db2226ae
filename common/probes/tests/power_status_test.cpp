/*
 * Checks the mapping from SYSTEM_POWER_STATUS to PowerStatus on hand-built answers, and the
 * failure path that keeps the caller's other values. The real query's answer is checked only for
 * consistency, since the machine's power state cannot be known ahead of time.
 */
#include "common/probes/power_status.h"

#include <gtest/gtest.h>

namespace {

// Sets only the fields FillPowerStatus reads; every other field stays zeroed.
SYSTEM_POWER_STATUS Windows(BYTE ac, BYTE flag, BYTE percent, BYTE saver, DWORD life, DWORD full_life) {
  SYSTEM_POWER_STATUS status{};
  status.ACLineStatus = ac;
  status.BatteryFlag = flag;
  status.BatteryLifePercent = percent;
  status.Reserved1 = saver;  // SystemStatusFlag
  status.BatteryLifeTime = life;
  status.BatteryFullLifeTime = full_life;
  return status;
}

constexpr DWORD kUnknown = 0xFFFFFFFF;

// Expected records list the fields in declaration order: ac_online, battery_saver,
// battery_fraction, remaining_seconds, ac_line_status, power_strategy, has_battery. On battery at
// 40 percent gives 0.4 and the battery time 3600; charging at 80 gives the full-charge 7200; 100
// on mains gives 0 despite a known full time; line status 255 counts as online and uses the
// full-charge 600.
TEST(PowerStatus, FillTable) {
  const struct {
    const char* name;
    SYSTEM_POWER_STATUS windows;
    PowerStatus expected;
  } cases[] = {
      {"desktop without battery", Windows(1, 128, 255, 0, kUnknown, kUnknown), {true, false, 1.0, 0.0, 1, 0, false}},
      {"battery status unknown", Windows(1, 255, 255, 0, kUnknown, kUnknown), {true, false, 1.0, 0.0, 1, 0, false}},
      {"on battery, time unknown", Windows(0, 0, 57, 0, kUnknown, kUnknown), {false, false, 0.57, -1.0, 0, 0, true}},
      {"on battery", Windows(0, 2, 40, 1, 3600, 9000), {false, true, 0.4, 3600.0, 0, 0, true}},
      {"charging", Windows(1, 8, 80, 0, kUnknown, 7200), {true, false, 0.8, 7200.0, 1, 0, true}},
      {"charging, full time unknown", Windows(1, 8, 80, 0, 100, kUnknown), {true, false, 0.8, -1.0, 1, 0, true}},
      {"full on mains", Windows(1, 1, 100, 0, kUnknown, 7200), {true, false, 1.0, 0.0, 1, 0, true}},
      {"line status unknown", Windows(255, 1, 90, 0, 50, 600), {true, false, 0.9, 600.0, 255, 0, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PowerStatus status;
    FillPowerStatus(&c.windows, status);
    EXPECT_EQ(status.ac_online, c.expected.ac_online);
    EXPECT_EQ(status.battery_saver, c.expected.battery_saver);
    // Compares with EXPECT_DOUBLE_EQ because of rounding in percent / 100, e.g. 57 / 100.0 against
    // the literal 0.57.
    EXPECT_DOUBLE_EQ(status.battery_fraction, c.expected.battery_fraction);
    EXPECT_DOUBLE_EQ(status.remaining_seconds, c.expected.remaining_seconds);
    EXPECT_EQ(status.ac_line_status, c.expected.ac_line_status);
    EXPECT_EQ(status.power_strategy, 0);
    EXPECT_EQ(status.has_battery, c.expected.has_battery);
  }
}

TEST(PowerStatus, AFailedQueryReadsAsMainsAndKeepsTheCallersOtherValues) {
  // Every field is set away from its default, so the test shows which four fields the failure path
  // overwrites and which three it keeps.
  PowerStatus status{false, true, 0.2, 99.0, 7, 3, true};
  FillPowerStatus(nullptr, status);
  EXPECT_TRUE(status.ac_online);
  EXPECT_FALSE(status.battery_saver);
  EXPECT_DOUBLE_EQ(status.battery_fraction, 1.0);
  EXPECT_DOUBLE_EQ(status.remaining_seconds, 0.0);
  EXPECT_EQ(status.ac_line_status, 7);
  EXPECT_EQ(status.power_strategy, 3);
  EXPECT_TRUE(status.has_battery);
}

// Checks only relations that hold on any machine: the line status is one of Windows' three values,
// ac_online agrees with it, and the fraction lies between 0 and 1.
TEST(PowerStatus, TheSystemsAnswerIsConsistent) {
  PowerStatus status;
  GetPowerStatus(status);
  EXPECT_TRUE(status.ac_line_status == 0 || status.ac_line_status == 1 || status.ac_line_status == 255);
  EXPECT_EQ(status.ac_online, status.ac_line_status != 0);
  EXPECT_GE(status.battery_fraction, 0.0);
  EXPECT_LE(status.battery_fraction, 1.0);
  EXPECT_EQ(status.power_strategy, 0);
}

}  // namespace
