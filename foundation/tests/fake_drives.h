// A machine's drives as a test describes them, for the drive choosers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "foundation/drive_probes.h"

namespace test_drives {

struct FakeDrive {
  UINT type = DRIVE_FIXED;
  std::wstring file_system = L"NTFS";
  bool usb = false;
  bool writable = true;
  std::optional<uint64_t> free;
};

class FakeDrives final : public DriveProbe {
 public:
  std::map<wchar_t, FakeDrive> drives;
  std::map<uint64_t, bool> solid_state;  // physical disks that can be opened

  DWORD LogicalDriveMask() const override {
    DWORD mask = 0;
    for (const auto& [letter, drive] : drives) mask |= 1u << (letter - L'A');
    return mask;
  }
  UINT DriveType(wchar_t letter) const override { return drives.at(letter).type; }
  bool IsNtfsOrRefs(wchar_t letter) const override { return IsNtfsOrRefsFileSystem(drives.at(letter).file_system); }
  bool IsUsb(wchar_t letter) const override { return drives.at(letter).usb; }
  bool IsWritable(wchar_t letter) const override { return drives.at(letter).writable; }
  std::optional<uint64_t> FreeBytes(wchar_t letter) const override {
    const auto found = drives.find(letter);
    return found == drives.end() ? std::nullopt : found->second.free;
  }
  std::optional<bool> IsSolidStatePhysicalDisk(uint64_t disk) const override {
    const auto found = solid_state.find(disk);
    return found == solid_state.end() ? std::nullopt : std::optional<bool>(found->second);
  }
};

}  // namespace test_drives
