#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/drive_choice.h"
#include "foundation/drive_probes.h"
#include "foundation/tests/fake_drives.h"

using test_drives::FakeDrive;
using test_drives::FakeDrives;
#include "foundation/storage_queries.h"
#include "tests/support/process_runner.h"

namespace {

// Answers to storage queries: each property or the ATA identify either fails
// or fills its buffer.
struct FakeDevice {
  std::optional<bool> trim_enabled;
  std::optional<bool> seek_penalty;
  std::optional<uint16_t> rotation_rate;
  std::optional<int> bus_type;
  DWORD short_answer = 0;  // when set, every answer claims only this many bytes

  DeviceIoControlFn Io() const {
    return [this](DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) {
      *returned = 0;
      if (code == IOCTL_ATA_PASS_THROUGH) {
        if (!rotation_rate || in != out || in_size != 560 || out_size != 560) return false;
        auto* request = static_cast<BYTE*>(out);
        const auto* header = static_cast<const ATA_PASS_THROUGH_EX*>(in);
        if (header->CurrentTaskFile[6] != 0xEC || header->DataBufferOffset != 48) return false;
        std::memcpy(request + 48 + 2 * 217, &*rotation_rate, 2);
        *returned = short_answer ? short_answer : 560;
        return true;
      }
      if (code != IOCTL_STORAGE_QUERY_PROPERTY || in_size != sizeof(STORAGE_PROPERTY_QUERY)) return false;
      const auto* query = static_cast<const STORAGE_PROPERTY_QUERY*>(in);
      if (query->QueryType != PropertyStandardQuery) return false;
      std::memset(out, 0, out_size);
      if (query->PropertyId == StorageDeviceTrimProperty && trim_enabled) {
        static_cast<DEVICE_TRIM_DESCRIPTOR*>(out)->TrimEnabled = *trim_enabled;
        *returned = short_answer ? short_answer : 12;
        return true;
      }
      if (query->PropertyId == StorageDeviceSeekPenaltyProperty && seek_penalty) {
        static_cast<DEVICE_SEEK_PENALTY_DESCRIPTOR*>(out)->IncursSeekPenalty = *seek_penalty;
        *returned = short_answer ? short_answer : 12;
        return true;
      }
      if (query->PropertyId == StorageDeviceProperty && bus_type && out_size >= sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
        static_cast<STORAGE_DEVICE_DESCRIPTOR*>(out)->BusType = static_cast<STORAGE_BUS_TYPE>(*bus_type);
        *returned = sizeof(STORAGE_DEVICE_DESCRIPTOR);
        return true;
      }
      return false;
    };
  }
};

FakeDevice Disk(std::optional<bool> trim_enabled, std::optional<bool> seek_penalty,
               std::optional<uint16_t> rotation_rate, DWORD short_answer = 0) {
  FakeDevice device;
  device.trim_enabled = trim_enabled;
  device.seek_penalty = seek_penalty;
  device.rotation_rate = rotation_rate;
  device.short_answer = short_answer;
  return device;
}

constexpr uint64_t kGiB = 1ull << 30;

}  // namespace

TEST(StorageQueries, SolidStateUnlessTheDiskSaysOtherwise) {
  struct Case {
    const char* label;
    FakeDevice device;
    bool expected;
  };
  const Case cases[] = {
      {"answers nothing", Disk(std::nullopt, std::nullopt, std::nullopt), true},
      {"TRIM on, no seek penalty, non-rotating", Disk(true, false, 1), true},
      {"rotation rate not reported", Disk(true, false, 0), true},
      {"TRIM off", Disk(false, std::nullopt, std::nullopt), false},
      {"seek penalty", Disk(std::nullopt, true, std::nullopt), false},
      {"7200 rpm", Disk(std::nullopt, std::nullopt, 7200), false},
      {"short answers are not counted", Disk(false, true, 7200, 8), true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSolidStateDisk(c.device.Io()), c.expected) << c.label;
}

TEST(StorageQueries, BusTypeFromTheDeviceDescriptor) {
  FakeDevice usb;
  usb.bus_type = BusTypeUsb;
  EXPECT_EQ(QueryStorageBusType(usb.Io(), 552), BusTypeUsb);
  FakeDevice sata;
  sata.bus_type = BusTypeSata;
  EXPECT_EQ(QueryStorageBusType(sata.Io(), 1024), BusTypeSata);
  EXPECT_EQ(QueryStorageBusType(FakeDevice{}.Io(), 552), std::nullopt);
}

TEST(StorageQueries, DevicePathsFormatIntoTheFixedBuffer) {
  wchar_t path[MAX_PATH];
  EXPECT_EQ(FormatDevicePath(path, L"\\\\?\\PhysicalDrive%d", 3), 18);
  EXPECT_STREQ(path, L"\\\\?\\PhysicalDrive3");
  EXPECT_EQ(FormatDevicePath(path, L"\\\\.\\%c:", L'D'), 6);
  EXPECT_STREQ(path, L"\\\\.\\D:");
  const std::wstring too_long(300, L'x');
  EXPECT_EQ(FormatDevicePath(path, L"%s", too_long.c_str()), -1);
}

TEST(DriveChoice, DataDriveIsTheQualifyingDriveWithMostFreeBytes) {
  FakeDrives machine;
  EXPECT_EQ(FindDataDrive(machine).letter, L'C') << "no drives";
  EXPECT_EQ(FindDataDrive(machine).free, 0u);

  machine.drives[L'A'] = {DRIVE_FIXED, L"NTFS", false, true, 900 * kGiB};  // never A: or B:
  machine.drives[L'C'] = {DRIVE_FIXED, L"NTFS", false, true, 50 * kGiB};
  machine.drives[L'D'] = {DRIVE_FIXED, L"FAT32", false, true, 500 * kGiB};
  machine.drives[L'E'] = {DRIVE_FIXED, L"NTFS", true, true, 500 * kGiB};
  machine.drives[L'F'] = {DRIVE_FIXED, L"NTFS", false, false, 500 * kGiB};
  machine.drives[L'G'] = {DRIVE_REMOVABLE, L"NTFS", false, true, 500 * kGiB};
  machine.drives[L'H'] = {DRIVE_FIXED, L"ReFS", false, true, std::nullopt};
  DriveChoice choice = FindDataDrive(machine);
  EXPECT_EQ(choice.letter, L'C');
  EXPECT_EQ(choice.free, 50 * kGiB);

  machine.drives[L'K'] = {DRIVE_FIXED, L"refs", false, true, 50 * kGiB};
  EXPECT_EQ(FindDataDrive(machine).letter, L'K') << "a tie goes to the later letter";
  machine.drives[L'Z'] = {DRIVE_FIXED, L"NTFS", false, true, 40 * kGiB};
  EXPECT_EQ(FindDataDrive(machine).letter, L'K');

  FakeDrives nothing_qualifies;
  nothing_qualifies.drives[L'D'] = {DRIVE_FIXED, L"FAT32", false, true, 10 * kGiB};
  choice = FindDataDrive(nothing_qualifies);
  EXPECT_EQ(choice.letter, L'C');
  EXPECT_EQ(choice.free, 0u);
}

TEST(DriveChoice, SsdDriveIsTheBestLetterOfTheBestSolidStateDisk) {
  FakeDrives machine;
  machine.drives[L'C'] = {DRIVE_FIXED, L"NTFS", false, true, 100 * kGiB};
  machine.drives[L'D'] = {DRIVE_FIXED, L"NTFS", false, true, 300 * kGiB};  // spinning disk
  machine.drives[L'E'] = {DRIVE_FIXED, L"NTFS", false, true, 100 * kGiB + kGiB - 1};
  machine.drives[L'F'] = {DRIVE_FIXED, L"NTFS", false, true, std::nullopt};
  machine.drives[L'G'] = {DRIVE_FIXED, L"NTFS", false, true, 80 * kGiB};
  machine.solid_state = {{0, true}, {1, false}, {2, true}};

  DiskDriveMap map;
  map.disk_letters = {{0, {L'C'}}, {1, {L'D'}}, {2, {L'E', L'F', L'G'}}, {3, {L'H'}}};  // disk 3 cannot be opened
  std::optional<DriveChoice> choice = map.FindSsdDrive(true, machine);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->letter, L'C') << "equal whole GiB: the first disk met stays";
  EXPECT_EQ(choice->free, 100u);
  EXPECT_EQ(map.ssd_letters, (std::vector<wchar_t>{L'C', L'E', L'F', L'G'}));

  machine.drives[L'E'].free = 120 * kGiB;
  map.ssd_letters.clear();
  EXPECT_EQ(map.FindSsdDrive(true, machine)->letter, L'E');

  // An unusable best letter makes its disk offer nothing: G is not tried instead.
  machine.drives[L'E'].usb = true;
  EXPECT_EQ(map.FindSsdDrive(true, machine)->letter, L'C');
  EXPECT_EQ(map.FindSsdDrive(false, machine)->letter, L'E');
  machine.drives[L'E'].usb = false;
  machine.drives[L'E'].file_system = L"exFAT";
  EXPECT_EQ(map.FindSsdDrive(true, machine)->letter, L'C');
}

TEST(DriveChoice, NoSsdDriveWithoutFreeSpaceOnASolidStateDisk) {
  FakeDrives machine;
  machine.drives[L'C'] = {DRIVE_FIXED, L"NTFS", false, true, kGiB - 1};  // 0 whole GiB
  machine.solid_state = {{0, true}};
  DiskDriveMap map;
  map.disk_letters = {{0, {L'C'}}};
  EXPECT_FALSE(map.FindSsdDrive(false, machine));
  EXPECT_EQ(map.ssd_letters, std::vector<wchar_t>{L'C'});
}

TEST(DriveProbes, FileSystemNamesAndTheDrivesOfThisMachine) {
  EXPECT_TRUE(IsNtfsOrRefsFileSystem(L"NTFS"));
  EXPECT_TRUE(IsNtfsOrRefsFileSystem(L"ntfs"));
  EXPECT_TRUE(IsNtfsOrRefsFileSystem(L"rEfS"));
  EXPECT_FALSE(IsNtfsOrRefsFileSystem(L"FAT32"));
  EXPECT_FALSE(IsNtfsOrRefsFileSystem(L"NTFS2"));

  const std::optional<std::wstring> system_drive = GetVolumeFileSystem(L'C');
  ASSERT_TRUE(system_drive);
  EXPECT_EQ(IsNtfsOrRefsDrive(L'C'), IsNtfsOrRefsFileSystem(*system_drive));
  EXPECT_FALSE(IsNtfsOrRefsDrive(L'c')) << "lower-case letters are not asked";

  wchar_t unused = 0;
  const DWORD mask = GetLogicalDrives();
  for (wchar_t letter = L'Z'; letter >= L'D' && !unused; --letter) {
    if (!(mask & (1u << (letter - L'A')))) unused = letter;
  }
  ASSERT_NE(unused, 0);
  EXPECT_FALSE(GetVolumeFileSystem(unused));
  EXPECT_FALSE(IsDriveWritable(unused));
  EXPECT_FALSE(IsUsbDrive(unused));

  EXPECT_TRUE(IsDriveWritable(L'C'));
  EXPECT_FALSE(std::filesystem::exists(L"C:\\pellora_temp.txt")) << "the probe file is removed";
  EXPECT_FALSE(IsUsbDrive(L'C'));
}

TEST(DriveProbes, TheWriteProbeIsANewFileAndNeverWritesThroughANamePlantedBeforeIt) {
  // Another program of the user's plants a hard link to a file the probe must
  // not change under the probe's name.
  const std::filesystem::path victim = test_support::MakeTempFolder(L"probe-victim") / L"victim.txt";
  std::ofstream(victim, std::ios::binary) << "victim";
  const std::filesystem::path probe = L"C:\\pellora_temp.txt";
  std::filesystem::remove(probe);
  ASSERT_TRUE(CreateHardLinkW(probe.c_str(), victim.c_str(), nullptr));

  EXPECT_TRUE(IsDriveWritable(L'C'));
  EXPECT_EQ(test_support::ReadFileBytes(victim), "victim");
  EXPECT_FALSE(std::filesystem::exists(probe)) << "the planted name went as a name, the probe with its close";
}
