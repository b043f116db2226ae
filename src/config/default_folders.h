// The default install, data and component folders, chosen from the machine's
// drives: the install folder on a roomy solid-state drive when there is one,
// else on the data drive (the fixed NTFS/ReFS drive with most free space).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/drive_choice.h"
#include "foundation/drive_probes.h"

// The physical disk number of a volume, or nothing when it cannot be asked.
using VolumeDiskNumberFn = std::function<std::optional<uint64_t>(wchar_t letter)>;

// Asks the volume "\\.\X:" for its storage device number.
std::optional<uint64_t> QueryVolumeDiskNumber(wchar_t letter);

// The fixed drives of the machine grouped by physical disk.
DiskDriveMap BuildDiskDriveMap(const DriveProbe& drives, const VolumeDiskNumberFn& disk_number);

struct DefaultFolders {
  wchar_t ssd_drive = 0;
  std::vector<wchar_t> ssd_drives;
  std::wstring install_dir;
  std::wstring data_dir;
  std::wstring component_dir;
};

DefaultFolders ChooseDefaultFolders(const DriveProbe& drives, const VolumeDiskNumberFn& disk_number);
