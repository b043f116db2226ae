// The set-up of reporting at start-up: the reporting library's
// configuration, the static report parameters (facts of the machine and the
// run that travel with every event), the per-report getters, handed to the
// reporter; and, once per process, a detached thread that records the
// machine's virtualisation state for the getters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/report/reporter.h"
#include "report/trovel_config.h"

namespace param {

// Once, on the main thread, before any other thread reports. Reports made
// before it wait in the library.
void InitReport();
// At shutdown, for a run that ended before InitReport (its start-up stopped
// early): sets the library up with the same configuration but no user-files
// scope, so the reports that waited go out, with the device identifier from
// the hardware alone, and nothing is made in the user's places. Does
// nothing once InitReport ran.
void InitReportForEarlyEnd();

// Sets the application key, the debug switch, the event database's folder
// (the product's "db" folder, as a path below the roaming folder), the scope
// of the library's work on its files in the user's places (acting as the
// user) and, when the product's "api_debug_mode" switch is on, the test
// collection host (127.0.0.1, port 8081).
void MakeTrovelConfig(TrovelConfig& config);
// True only for the REG_QWORD value 1 of "DEV_enable_trovel_debug" under the
// product key of the machine root.
bool IsTrovelDebugEnabled();

// Sets every static key in the map; keys already present are overwritten.
void InitStaticParams(pellora_report::ReportParams& params);
// "Intel", "AMD", "Other" or "Unknown", and the processor's brand text.
void GetCpuVendor(std::string& vendor, std::string& model);
// One of the four stored identifier values (kind 1 to 4), deciphered with
// the device identifier; "" when absent, without key, or not decipherable.
std::string GetOaid(int kind);
// Installed memory in GiB: the installed kibibytes cut down to whole GiB;
// without them (absent or 0) the total physical bytes rounded up.
int64_t PhysicalMemoryGb(std::optional<uint64_t> installed_kb, uint64_t total_physical_bytes);

// What the background thread records: "HyperVState" and "VtState" (absent:
// not written).
struct VirtualizationRecord {
  std::optional<int64_t> hyperv_state;
  std::optional<int> vt_state;
};
// From Windows 7 or not, Hyper-V (1 or 0), the processor's support (1, 0,
// -1 for a vendor that is neither Intel nor AMD) and the firmware switch.
VirtualizationRecord DecideVirtualizationRecord(bool windows7, int hyper_v, int cpu_support, bool firmware_enabled);
// The background thread's body: after a pause, the virtualisation state into
// the registry, then the graphics detector's OpenGL step. It touches only
// objects that live to the end of the process.
void ProbeVirtualizationState();

}  // namespace param
