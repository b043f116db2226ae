// The choice of the drives for the product's folders: the data drive (the
// fixed, local, writable NTFS or ReFS drive with most free space) and the best
// drive on a solid-state disk for the install folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "foundation/drive_probes.h"

struct DriveChoice {
  wchar_t letter = L'C';
  uint64_t free = 0;  // bytes, or whole GiB for a solid-state choice
};

// Among C: to Z: the qualifying drive with most free bytes, the later letter
// on a tie; C: with 0 bytes when none qualifies. Writes and deletes a probe
// file on every candidate.
DriveChoice FindDataDrive(const DriveProbe& drives = SystemDrives());

// The machine's fixed volumes by physical disk, filled by its builder.
struct DiskDriveMap {
  // Physical disk number -> its drive letters in letter order.
  std::map<uint64_t, std::vector<wchar_t>> disk_letters;
  // Letters found on solid-state disks, appended by FindSsdDrive.
  std::vector<wchar_t> ssd_letters;

  // On the solid-state disks, the letter with most free whole GiB (the first
  // met on a tie, never one with 0 GiB). With `usable_only`, a disk whose best
  // letter is on USB or not NTFS/ReFS offers nothing.
  std::optional<DriveChoice> FindSsdDrive(bool usable_only, const DriveProbe& drives = SystemDrives());
};
