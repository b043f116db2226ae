// The machine's display adapters as the diagnosis and the forum link describe
// them: the descriptions of the desktop's display devices, and the display
// class's devices with their driver dates.
#pragma once

#include <set>
#include <string>
#include <vector>

// The distinct descriptions of the desktop's display devices (one adapter
// seen through several outputs counts once), in ascending byte order: from
// the ANSI enumeration, or from the UTF-16 one converted to UTF-8.
std::set<std::string> DisplayDeviceNamesAnsi();
std::set<std::string> DisplayDeviceNamesUtf8();

struct GpuAdapterInfo {
  std::wstring description;
  std::wstring driver_date;  // "DriverDate" of the adapter's driver key
};

// The present devices of the display class in enumeration order; a property
// that cannot be read leaves its field empty.
std::vector<GpuAdapterInfo> EnumDisplayAdapters();

// "<description>(<driver date>)" per adapter, joined by "\n".
std::wstring JoinGpuModels(const std::vector<GpuAdapterInfo>& adapters);
std::wstring GetGpuModels();
