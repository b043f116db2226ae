#include "report/utils/device_id_profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "report/tests/fake_hardware.h"
#include "report/utils/device_id_constants.h"
#include "report/utils/md5.h"
#include "report/utils/seq_id_generator.h"
#include "tests/support/process_runner.h"

namespace ZRMacID {
namespace {

namespace fs = std::filesystem;

constexpr MacAddress kMac1 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};  // 001122334455
constexpr MacAddress kMac2 = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};  // a0b1c2d3e4f5
const DiskIdentity kDisk1{"S123", "ModelX", "FW1"};
const DiskIdentity kDisk2{"S999", "ModelY", "FW2"};
constexpr char kBrand[] = "Test CPU @ 3.00GHz";

// MD5 texts of the sources above.
constexpr char kMac1Print[] = "572e74cdf761d0e4038509919cd8af1a";
constexpr char kMac2Print[] = "11f166143d2df23de2312e9273e2582b";
constexpr char kDisk1Print[] = "748a328f2645179d36d35e461cfbebca";
constexpr char kDisk2Print[] = "5f87147bd876f3af0117ae5017951a73";
constexpr char kCpuPrint[] = "01f60df3a52bba947392a6047477bfc9";

constexpr char kStoredId[] = "0123456789abcdef0123456789abcdef";
// MD5 of "001122334455" + "S123ModelXFW1".
constexpr char kIdMac1Disk1[] = "251f5c9d1c06da26fb4fb85b7d43165b";
// MD5 of "a0b1c2d3e4f5" + "S999ModelYFW2".
constexpr char kIdMac2Disk2[] = "aad18b92c8311ea364e2ef58fd7fcf85";
// MD5 of "001122334455" + the brand.
constexpr char kIdMac1Brand[] = "ceb4be125d82701c7c3262369a143035";

std::string Profile(const std::string& id, const std::string& mac, const std::string& disk, const std::string& cpu,
                    const std::string& version = "1") {
  return "[Profile]\r\nconfig1=" + id + "\r\nconfig2=" + mac + "\r\nconfig3=" + disk + "\r\nconfig4=" + cpu +
         "\r\nconfig5=" + version + "\r\n";
}

struct Machine {
  MacAddress mac;
  std::optional<DiskIdentity> disk;
  std::string brand;
};

FakeHardware MakeHardware(const Machine& machine) {
  FakeHardware hardware;
  hardware.adapters = {{"{adapter}", 6, machine.mac}};
  hardware.disk = machine.disk;
  hardware.cpu_brand = machine.brand;
  return hardware;
}

fs::path ProfilePath(const fs::path& root) { return root / "Morvale" / "trovel" / "GlobalMgr.db"; }

void WriteFixture(const fs::path& root, const std::string& text) {
  fs::create_directories(ProfilePath(root).parent_path());
  std::ofstream(ProfilePath(root), std::ios::binary) << text;
  // An old time, so that any rewrite shows.
  fs::last_write_time(ProfilePath(root), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
}

struct RuleCase {
  const char* name;
  std::optional<std::string> profile;
  Machine machine;
  const char* expected_id;
  std::optional<std::string> rewritten;  // the file afterwards; none: untouched
};

TEST(DeviceIdProfile, KeepsOrRenewsTheIdentifierByTheStoredFingerprints) {
  const RuleCase cases[] = {
      {"same hardware keeps the identifier",
       Profile(kStoredId, kMac1Print, kDisk1Print, kCpuPrint),
       {kMac1, kDisk1, kBrand},
       kStoredId,
       std::nullopt},
      {"a new disk alone keeps it",
       Profile(kStoredId, kMac1Print, kDisk1Print, kCpuPrint),
       {kMac1, kDisk2, kBrand},
       kStoredId,
       std::nullopt},
      {"new adapter and new disk make a new one",
       Profile(kStoredId, kMac1Print, kDisk1Print, kCpuPrint),
       {kMac2, kDisk2, kBrand},
       kIdMac2Disk2,
       Profile(kIdMac2Disk2, kMac2Print, kDisk2Print, kCpuPrint)},
      {"an old profile with only config2 upgrades to the processor brand",
       std::string("[Profile]\r\nconfig1=") + kStoredId + "\r\nconfig2=" + kMac1Print + "\r\n",
       {kMac1, std::nullopt, kBrand},
       kIdMac1Brand,
       Profile(kIdMac1Brand, kMac1Print, "", kCpuPrint)},
      {"an old profile with adapter and disk prints is not upgraded",
       Profile(kStoredId, kMac1Print, kDisk1Print, "", "0"),
       {kMac1, kDisk1, kBrand},
       kIdMac1Disk1,
       Profile(kIdMac1Disk1, kMac1Print, kDisk1Print, kCpuPrint)},
      {"an empty brand matches an empty config4",
       Profile(kStoredId, kMac1Print, "", ""),
       {kMac1, std::nullopt, ""},
       kStoredId,
       std::nullopt},
      {"a machine that gains a fingerprint gets a new one",
       Profile(kStoredId, kMac1Print, "", kCpuPrint),
       {kMac1, kDisk1, kBrand},
       kIdMac1Disk1,
       Profile(kIdMac1Disk1, kMac1Print, kDisk1Print, kCpuPrint)},
      {"fingerprints compare without regard to case",
       Profile("0123456789ABCDEF0123456789ABCDEF", "572E74CDF761D0E4038509919CD8AF1A", kDisk1Print,
               "01F60DF3A52BBA947392A6047477BFC9"),
       {kMac1, kDisk1, kBrand},
       kStoredId,
       std::nullopt},
      {"an identifier shorter than 32 digits counts as no profile",
       Profile("0123456789abcdef", kMac1Print, kDisk1Print, kCpuPrint) + "extra=" + std::string(200, 'x') + "\r\n",
       {kMac1, kDisk1, kBrand},
       kIdMac1Disk1,
       Profile(kIdMac1Disk1, kMac1Print, kDisk1Print, kCpuPrint)},
      {"an identifier that is not hexadecimal counts as no profile",
       Profile("zz23456789abcdef0123456789abcdef", kMac1Print, kDisk1Print, kCpuPrint),
       {kMac1, kDisk1, kBrand},
       kIdMac1Disk1,
       Profile(kIdMac1Disk1, kMac1Print, kDisk1Print, kCpuPrint)},
      {"without a profile the identifier comes from adapter and disk",
       std::nullopt,
       {kMac1, kDisk1, kBrand},
       kIdMac1Disk1,
       Profile(kIdMac1Disk1, kMac1Print, kDisk1Print, kCpuPrint)},
  };
  for (const RuleCase& c : cases) {
    const fs::path root = test_support::MakeTempFolder(L"trovel-profile");
    if (c.profile) WriteFixture(root, *c.profile);
    const auto time_before = c.profile ? fs::last_write_time(ProfilePath(root)) : fs::file_time_type{};

    FakeHardware hardware = MakeHardware(c.machine);
    CSeqIDGenerator generator(hardware, root);
    DeviceIdBytes id{};
    EXPECT_TRUE(generator.GenerateSeqID(id)) << c.name;
    EXPECT_EQ(HexLower(id), c.expected_id) << c.name;

    const std::string file = test_support::ReadFileBytes(ProfilePath(root));
    if (c.rewritten) {
      EXPECT_EQ(file, *c.rewritten) << c.name;
    } else {
      EXPECT_EQ(file, *c.profile) << c.name;
      EXPECT_EQ(fs::last_write_time(ProfilePath(root)), time_before) << c.name;
    }
    fs::remove_all(root);
  }
}

TEST(DeviceIdProfile, OpeningReportsWhatItFound) {
  const fs::path root = test_support::MakeTempFolder(L"trovel-open");
  Trovel::HeldFolders folders;
  std::wstring path;
  DWORD status = 99;
  EXPECT_TRUE(OpenProfileFile(root, folders, path, status).valid());
  EXPECT_EQ(status, kProfileCreated);
  EXPECT_EQ(fs::path(path), ProfilePath(root));
  EXPECT_TRUE(OpenProfileFile(root, folders, path, status).valid());
  EXPECT_EQ(status, kProfileExisted);

  // A file where the folder should be.
  const fs::path blocked_root = root / "not-a-folder";
  std::ofstream(blocked_root) << "x";
  EXPECT_FALSE(OpenProfileFile(blocked_root, folders, path, status).valid());
  EXPECT_EQ(status, kProfileFolderFailed);

  // A folder where the file should be.
  const fs::path odd_root = root / "odd";
  fs::create_directories(ProfilePath(odd_root));
  EXPECT_FALSE(OpenProfileFile(odd_root, folders, path, status).valid());
  EXPECT_EQ(status, kProfileFileFailed);
  fs::remove_all(root);
}

TEST(DeviceIdProfile, AnUnusableProfileStillGivesTheHardwareIdentifier) {
  const fs::path root = test_support::MakeTempFolder(L"trovel-blocked");
  fs::create_directories(ProfilePath(root));
  FakeHardware hardware = MakeHardware({kMac1, kDisk1, kBrand});
  CSeqIDGenerator generator(hardware, root);
  DeviceIdBytes id{};
  EXPECT_TRUE(generator.GenerateSeqID(id));
  EXPECT_EQ(HexLower(id), kIdMac1Disk1);
  fs::remove_all(root);
}

TEST(DeviceIdProfile, AMachineWithoutAdaptersUsesTheFallbackAddress) {
  const fs::path root = test_support::MakeTempFolder(L"trovel-noadapter");
  FakeHardware hardware;  // no adapters, no NetBIOS, no disk, no brand
  CSeqIDGenerator generator(hardware, root);
  DeviceIdBytes id{};
  EXPECT_TRUE(generator.GenerateSeqID(id));
  EXPECT_EQ(HexLower(id), "6cbad22cdf655e9d49895421be36e118");  // MD5 of "1a2b3c4d5e6f"
  EXPECT_EQ(test_support::ReadFileBytes(ProfilePath(root)),
            Profile("6cbad22cdf655e9d49895421be36e118", "6cbad22cdf655e9d49895421be36e118", "", ""));
  fs::remove_all(root);
}

}  // namespace
}  // namespace ZRMacID
