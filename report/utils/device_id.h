// The machine's device identifier once per process and once for all running
// processes of the executable: the first process computes it into a data
// section of the image that every process of the same file shares, the
// others copy it from there. The section names the computing process, so a
// process that died while computing is replaced by the next one that asks.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "report/utils/hardware_source.h"

namespace ZRMacID {

// Fills `text` with the identifier's 32 lower-case hexadecimal digits on the
// first call in the process; later calls return at once. Any thread; the
// first caller does the work while the others wait for it.
void InitDeviceIdOnce(std::string& text);

// Test programs: the hardware and the profile folder the computation uses,
// set before the first identifier is asked for. A null `hardware` or an empty
// `profile_root` keeps the system's.
void SetDeviceIdSourcesForTesting(HardwareSource* hardware, const std::filesystem::path& profile_root);

// Test programs: the shared section's state (0 not computed, 255 being
// computed, 1 computed) as this process sees it now.
LONG SharedDeviceIdStateForTesting();

}  // namespace ZRMacID
