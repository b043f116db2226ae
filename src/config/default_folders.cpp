#include "src/config/default_folders.h"

#include <windows.h>
#include <winioctl.h>

#include <fmt/xchar.h>

#include "foundation/scoped_handle.h"
#include "foundation/storage_queries.h"

namespace {

// An install folder on a solid-state drive needs more than this much room.
constexpr uint64_t kMinSsdFreeGiB = 20;

}  // namespace

std::optional<uint64_t> QueryVolumeDiskNumber(wchar_t letter) {
  wchar_t device[MAX_PATH] = {};
  if (FormatDevicePath(device, L"\\\\.\\%c:", letter) < 0) return std::nullopt;
  ScopedFileHandle volume(CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  if (!volume) return std::nullopt;
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  if (!DeviceIoControl(volume.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                       &returned, nullptr) ||
      returned != sizeof number) {
    return std::nullopt;
  }
  return number.DeviceNumber;
}

DiskDriveMap BuildDiskDriveMap(const DriveProbe& drives, const VolumeDiskNumberFn& disk_number) {
  DiskDriveMap map;
  const DWORD mask = drives.LogicalDriveMask();
  for (int bit = 0; bit < 32; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const auto letter = static_cast<wchar_t>(L'A' + bit);
    if (drives.DriveType(letter) != DRIVE_FIXED) continue;
    if (const auto disk = disk_number(letter)) map.disk_letters[*disk].push_back(letter);
  }
  return map;
}

DefaultFolders ChooseDefaultFolders(const DriveProbe& drives, const VolumeDiskNumberFn& disk_number) {
  DefaultFolders folders;
  DiskDriveMap map = BuildDiskDriveMap(drives, disk_number);
  const std::optional<DriveChoice> ssd = map.FindSsdDrive(true, drives);
  for (wchar_t letter : map.ssd_letters) {
    if (!drives.IsUsb(letter) && drives.IsNtfsOrRefs(letter)) folders.ssd_drives.push_back(letter);
  }
  const DriveChoice data = FindDataDrive(drives);
  wchar_t install_drive = data.letter;
  if (ssd && ssd->free > kMinSsdFreeGiB) {
    install_drive = ssd->letter;
    folders.ssd_drive = ssd->letter;
  }
  folders.install_dir = fmt::format(L"{}:\\Program Files\\{}\\{}", install_drive, L"Morvale", L"Pellora");
  folders.data_dir = fmt::format(L"{}:\\{}", data.letter, L"PelloraData");
  folders.component_dir = folders.data_dir + L"\\Component";
  return folders;
}
