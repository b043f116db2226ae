// Facts about the machine's drives used to choose the install and data
// folders: type, file system, USB or not, writability, free space, and whether
// a physical disk is solid-state. DriveProbe bundles them so the choosers can
// be run against drives that tests describe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The volume's file-system name ("NTFS", "FAT32"...), or no value.
std::optional<std::wstring> GetVolumeFileSystem(wchar_t letter);
// For upper-case letters only: the file system is NTFS or ReFS (any case).
bool IsNtfsOrRefsDrive(wchar_t letter);
bool IsNtfsOrRefsFileSystem(std::wstring_view file_system);
// The volume's storage bus is USB; a volume that cannot be asked is not.
bool IsUsbDrive(wchar_t letter);
// The root is present and not read-only and a new probe file can be written
// there (deleted when it is closed; whatever stood under its name is removed
// as a name first, never written through).
bool IsDriveWritable(wchar_t letter);

// Finds the bus type of the volume holding the image folder and keeps it for
// the process (0 when it cannot be asked); `ImageDiskBusType` reads it.
void DetectImageDiskBusType();
int ImageDiskBusType();

class DriveProbe {
 public:
  virtual ~DriveProbe() = default;
  virtual DWORD LogicalDriveMask() const = 0;
  virtual UINT DriveType(wchar_t letter) const = 0;
  virtual bool IsNtfsOrRefs(wchar_t letter) const = 0;
  virtual bool IsUsb(wchar_t letter) const = 0;
  virtual bool IsWritable(wchar_t letter) const = 0;
  // Bytes available to the caller, or no value.
  virtual std::optional<uint64_t> FreeBytes(wchar_t letter) const = 0;
  // Whether the physical disk is solid-state; no value when it cannot be opened.
  virtual std::optional<bool> IsSolidStatePhysicalDisk(uint64_t disk_number) const = 0;
};

// The drives of this machine.
const DriveProbe& SystemDrives();
