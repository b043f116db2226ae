// The machine's power status as the reports give it: whether it has a
// battery, whether it runs on mains power, and the battery's level.
#pragma once

#include <windows.h>

#include <cstdint>

// The caller's initial values read as mains power, full battery, no battery.
struct PowerStatus {
  bool ac_online = true;          // ACLineStatus not 0 (255, unknown, included)
  bool battery_saver = false;     // SystemStatusFlag not 0
  double battery_fraction = 1.0;  // BatteryLifePercent / 100; 1.0 when unknown
  // On battery the remaining time, else the full-charge time while the
  // battery is not full, else 0; -1.0 when Windows does not know.
  double remaining_seconds = 0.0;
  int32_t ac_line_status = 255;  // 0, 1 or 255 as Windows gives it
  int32_t power_strategy = 0;    // never filled
  bool has_battery = false;      // bit 7 (no system battery) of BatteryFlag clear
};

// Fills the record from GetSystemPowerStatus; when that fails the first four
// fields read as mains power, full battery, no saver, and the rest keep the
// caller's values.
void GetPowerStatus(PowerStatus& status);

// The filling itself, from what Windows answered (null: the call failed).
void FillPowerStatus(const SYSTEM_POWER_STATUS* system, PowerStatus& status);
