#include "foundation/drive_choice.h"

namespace {

constexpr int kGiBShift = 30;

}  // namespace

DriveChoice FindDataDrive(const DriveProbe& drives) {
  DriveChoice choice;
  const DWORD mask = drives.LogicalDriveMask();
  for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
    if (!(mask & (1u << (letter - L'A')))) continue;
    if (drives.DriveType(letter) != DRIVE_FIXED || !drives.IsNtfsOrRefs(letter) || drives.IsUsb(letter) ||
        !drives.IsWritable(letter)) {
      continue;
    }
    const std::optional<uint64_t> free = drives.FreeBytes(letter);
    if (free && *free >= choice.free) choice = {letter, *free};
  }
  return choice;
}

std::optional<DriveChoice> DiskDriveMap::FindSsdDrive(bool usable_only, const DriveProbe& drives) {
  std::optional<DriveChoice> choice;
  uint64_t choice_gib = 0;
  for (const auto& [disk, letters] : disk_letters) {
    const std::optional<bool> solid_state = drives.IsSolidStatePhysicalDisk(disk);
    if (!solid_state || !*solid_state) continue;
    ssd_letters.insert(ssd_letters.end(), letters.begin(), letters.end());

    std::optional<DriveChoice> best;
    for (wchar_t letter : letters) {
      const std::optional<uint64_t> free = drives.FreeBytes(letter);
      if (!free) continue;
      const uint64_t gib = *free >> kGiBShift;
      if (!best || gib > best->free) best = DriveChoice{letter, gib};
    }
    if (!best || best->free <= choice_gib) continue;
    if (usable_only && (drives.IsUsb(best->letter) || !drives.IsNtfsOrRefs(best->letter))) continue;
    choice = best;
    choice_gib = best->free;
  }
  return choice;
}
