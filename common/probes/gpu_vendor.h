// The vendor class of a graphics adapter from its OpenGL vendor and renderer
// texts: "NVIDIA", "AMD", "Intel", "Qualcomm", "Microsoft" or "UNKNOWN".
#pragma once

#include <string>
#include <string_view>

// Tests "vendor renderer" for, in order, "NVIDIA", "AMD", "ATI", "Radeon"
// (the last three give "AMD"), "Intel", "Qualcomm" (all case-sensitive) and
// "microsoft" in any letter case; the first hit decides.
std::string ClassifyGpuVendor(std::string_view vendor, std::string_view renderer);
