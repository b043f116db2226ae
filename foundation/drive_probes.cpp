#include "foundation/drive_probes.h"

#include <winioctl.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <fmt/xchar.h>

#include "foundation/multi_inst.h"
#include "foundation/scoped_handle.h"
#include "foundation/storage_queries.h"

namespace {

constexpr DWORD kUsbQueryBufferSize = 552;
constexpr DWORD kImageBusQueryBufferSize = 1024;
constexpr wchar_t kProbeFileName[] = L"pellora_temp.txt";
// Any 114 bytes do; only whether they can be written matters.
constexpr char kProbeText[] =
    "Pellora installer drive probe. This file checks that new files can be written to this drive. It is deleted at once";
static_assert(sizeof kProbeText - 1 == 114);

std::atomic<int> image_disk_bus_type{0};

std::wstring RootOf(wchar_t letter) { return fmt::format(L"{}:\\", letter); }

class MachineDrives final : public DriveProbe {
 public:
  DWORD LogicalDriveMask() const override { return GetLogicalDrives(); }
  UINT DriveType(wchar_t letter) const override { return GetDriveTypeW(RootOf(letter).c_str()); }
  bool IsNtfsOrRefs(wchar_t letter) const override { return IsNtfsOrRefsDrive(letter); }
  bool IsUsb(wchar_t letter) const override { return IsUsbDrive(letter); }
  bool IsWritable(wchar_t letter) const override { return IsDriveWritable(letter); }

  std::optional<uint64_t> FreeBytes(wchar_t letter) const override {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(RootOf(letter).c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
  }

  std::optional<bool> IsSolidStatePhysicalDisk(uint64_t disk_number) const override {
    wchar_t path[MAX_PATH];
    if (FormatDevicePath(path, L"\\\\?\\PhysicalDrive%llu", static_cast<unsigned long long>(disk_number)) < 0) {
      return std::nullopt;
    }
    ScopedFileHandle disk(
        CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!disk) return std::nullopt;
    return IsSolidStateDisk(disk.get());
  }
};

}  // namespace

std::optional<std::wstring> GetVolumeFileSystem(wchar_t letter) {
  wchar_t file_system[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(RootOf(letter).c_str(), nullptr, 0, nullptr, nullptr, nullptr, file_system,
                             MAX_PATH + 1)) {
    return std::nullopt;
  }
  return std::wstring(file_system);
}

bool IsNtfsOrRefsFileSystem(std::wstring_view file_system) {
  const auto equals = [&](const wchar_t* name) {
    return CompareStringOrdinal(file_system.data(), static_cast<int>(file_system.size()), name, -1, TRUE) ==
           CSTR_EQUAL;
  };
  return equals(L"NTFS") || equals(L"ReFS");
}

bool IsNtfsOrRefsDrive(wchar_t letter) {
  if (letter < L'A' || letter > L'Z') return false;
  const std::optional<std::wstring> file_system = GetVolumeFileSystem(letter);
  return file_system && IsNtfsOrRefsFileSystem(*file_system);
}

bool IsUsbDrive(wchar_t letter) {
  wchar_t path[MAX_PATH];
  if (FormatDevicePath(path, L"\\\\?\\%c:", letter) < 0) return false;
  ScopedFileHandle volume(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!volume) return false;
  return QueryStorageBusType(DeviceIoOn(volume.get()), kUsbQueryBufferSize) == BusTypeUsb;
}

bool IsDriveWritable(wchar_t letter) {
  const std::wstring root = RootOf(letter);
  const DWORD attributes = GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  const std::wstring probe = root + kProbeFileName;
  // A root may be open to every user: a name found there (a hard link to a
  // file of anyone's, a link) is removed as a name, never written through, and
  // the probe is always a file of its own that goes with its handle.
  const auto create = [&probe] {
    return ScopedFileHandle(CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  };
  ScopedFileHandle file = create();
  if (!file && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(probe.c_str())) file = create();
  if (!file) return false;
  DWORD bytes = 0;
  return WriteFile(file.get(), kProbeText, sizeof kProbeText - 1, &bytes, nullptr) != FALSE;
}

void DetectImageDiskBusType() {
  const std::filesystem::path folder = MultiInst::Instance().GetProductDir(ProductType::kImage, false);
  const std::wstring root_name = folder.root_name().wstring();
  int bus_type = 0;
  if (!root_name.empty()) {
    const std::wstring volume_path = fmt::format(L"\\\\.\\{}:", root_name[0]);
    ScopedFileHandle volume(CreateFileW(volume_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (volume) bus_type = QueryStorageBusType(DeviceIoOn(volume.get()), kImageBusQueryBufferSize).value_or(0);
  }
  image_disk_bus_type.store(bus_type);
}

int ImageDiskBusType() { return image_disk_bus_type.load(); }

const DriveProbe& SystemDrives() {
  static const MachineDrives drives;
  return drives;
}
