/*
 * Turns Windows' SYSTEM_POWER_STATUS answer into the PowerStatus record. GetPowerStatus queries
 * Windows and passes the answer, or null when the query fails, to FillPowerStatus, which does all
 * the mapping and can also be called directly with a hand-built answer.
 */
#include "common/probes/power_status.h"

namespace {

constexpr BYTE kUnknownPercent = 255;
constexpr BYTE kNoSystemBattery = 128;
constexpr DWORD kUnknownTime = 0xFFFFFFFF;

// SystemStatusFlag (battery saver on), named Reserved1 in MinGW's headers.
BYTE SystemStatusFlag(const SYSTEM_POWER_STATUS& status) { return status.Reserved1; }

// Unknown maps to -1.0; a known time passes through unchanged, e.g. 3600 gives 3600.0.
double Seconds(DWORD windows_seconds) {
  return windows_seconds == kUnknownTime ? -1.0 : static_cast<double>(windows_seconds);
}

}  // namespace

void FillPowerStatus(const SYSTEM_POWER_STATUS* system, PowerStatus& status) {
  if (!system) {
    status.ac_online = true;
    status.battery_saver = false;
    status.battery_fraction = 1.0;
    status.remaining_seconds = 0.0;
    return;
  }
  status.ac_online = system->ACLineStatus != 0;
  status.battery_saver = SystemStatusFlag(*system) != 0;
  // For example, 57 gives 0.57; 255 (unknown) reads as a full battery.
  status.battery_fraction = system->BatteryLifePercent == kUnknownPercent ? 1.0 : system->BatteryLifePercent / 100.0;
  if (system->ACLineStatus == 0) {
    status.remaining_seconds = Seconds(system->BatteryLifeTime);
  } else if (status.battery_fraction != 1.0) {
    status.remaining_seconds = Seconds(system->BatteryFullLifeTime);
  } else {
    status.remaining_seconds = 0.0;
  }
  status.ac_line_status = system->ACLineStatus;
  status.has_battery = (system->BatteryFlag & kNoSystemBattery) == 0;
}

void GetPowerStatus(PowerStatus& status) {
  SYSTEM_POWER_STATUS system{};
  FillPowerStatus(GetSystemPowerStatus(&system) ? &system : nullptr, status);
}
