#include "src/boot/config_sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "foundation/md5.h"
#include "foundation/tests/fake_drives.h"
#include "src/config/default_folders.h"
#include "tests/support/process_runner.h"

namespace {

// Writes an image stand-in followed by a configuration block and trailer.
struct Trailer {
  std::string block;           // the N bytes (JSON plus any padding)
  uint16_t magic = 0x0EF4;
  std::optional<uint32_t> length;  // default: the block's size
  std::optional<std::string> digest;  // default: Md5String of the block
};

std::filesystem::path WriteInstaller(const std::filesystem::path& folder, const std::string& name,
                                     const std::optional<Trailer>& trailer) {
  const auto path = folder / name;
  std::ofstream out(path, std::ios::binary);
  out << std::string(4096, 'M');
  if (trailer) {
    out << trailer->block;
    char tail[40] = {};
    const uint32_t length = trailer->length.value_or(static_cast<uint32_t>(trailer->block.size()));
    const std::string digest =
        trailer->digest.value_or(Md5String(trailer->block.data(), static_cast<uint32_t>(trailer->block.size())));
    std::memcpy(tail, &trailer->magic, 2);
    std::memcpy(tail + 2, &length, 4);
    std::memcpy(tail + 6, digest.data(), std::min<size_t>(digest.size(), 33));
    out.write(tail, sizeof tail);
  }
  return path;
}

std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TEST(AppendedInstallConfig, TrailerTable) {
  const auto folder = test_support::MakeTempFolder(L"trailer");
  const std::string json = R"({"channel_id":3000})";
  struct Case {
    const char* label;
    std::optional<Trailer> trailer;
    std::optional<std::string> expected;
  };
  const std::string padded = json + std::string(8, '\0');
  const Case cases[] = {
      {"good", Trailer{json}, json},
      {"NUL padding covered by the digest", Trailer{padded}, json},
      {"lower-case digest", Trailer{json, 0x0EF4, std::nullopt, Lower(Md5String(json.data(), 19))}, json},
      {"bad magic", Trailer{json, 0x0EF5}, std::nullopt},
      {"length 0", Trailer{json, 0x0EF4, 0u}, std::nullopt},
      {"length beyond the file", Trailer{json, 0x0EF4, 0x7FFFFFF0u}, std::nullopt},
      {"digest mismatch", Trailer{json, 0x0EF4, std::nullopt, std::string(32, 'A')}, std::nullopt},
      {"digest of the text without its padding", Trailer{padded, 0x0EF4, std::nullopt, Md5String(json.data(), 19)},
       std::nullopt},
      {"no trailer", std::nullopt, std::nullopt},
  };
  int index = 0;
  for (const auto& c : cases) {
    const auto path = WriteInstaller(folder, "installer" + std::to_string(index++) + ".exe", c.trailer);
    EXPECT_EQ(ReadInstallConfig(path.wstring()), c.expected) << c.label;
  }
  EXPECT_EQ(ReadInstallConfig((folder / "missing.exe").wstring()), std::nullopt);
}

TEST(InstallJsonMerge, NestedObjectsMergeKeyByKey) {
  using nlohmann::json;
  struct Case {
    const char* target;
    const char* source;
    bool ok;
    const char* result;
  };
  const Case cases[] = {
      {R"({"a":1,"r":{"x":1}})", R"({"r":{"y":2},"b":2})", true, R"({"a":1,"b":2,"r":{"x":1,"y":2}})"},
      {"null", R"({"app_id":"x"})", true, R"({"app_id":"x"})"},
      {R"({"r":null})", R"({"r":{"y":2}})", true, R"({"r":{"y":2}})"},
      {R"({"a":1})", R"({"a":null})", true, R"({"a":null})"},
      {R"({"a":1})", "[1]", false, R"({"a":1})"},
      // Keys are handled in byte order; the failing one stops the merge.
      {R"({"report_info":"text"})", R"({"app_id":"x","report_info":{"k":1},"z":1})", false,
       R"({"app_id":"x","report_info":"text"})"},
  };
  for (const auto& c : cases) {
    json target = json::parse(c.target);
    EXPECT_EQ(MergeInstallJson(target, json::parse(c.source)), c.ok) << c.source;
    EXPECT_EQ(target, json::parse(c.result)) << c.source;
  }
}

TEST(DefaultFolders, InstallFolderOnARoomySolidStateDriveElseOnTheDataDrive) {
  constexpr uint64_t kGiB = 1ull << 30;
  struct Case {
    const char* label;
    uint64_t ssd_free_gib;
    wchar_t ssd_drive;
    const wchar_t* install_dir;
  };
  const Case cases[] = {
      {"roomy solid-state drive", 64, L'E', L"E:\\Program Files\\Morvale\\Pellora"},
      {"20 GiB is not enough", 20, 0, L"D:\\Program Files\\Morvale\\Pellora"},
  };
  for (const auto& c : cases) {
    test_drives::FakeDrives machine;
    machine.drives[L'C'] = {DRIVE_FIXED, L"NTFS", false, true, 30 * kGiB};
    machine.drives[L'D'] = {DRIVE_FIXED, L"NTFS", false, true, 500 * kGiB};
    machine.drives[L'E'] = {DRIVE_FIXED, L"NTFS", false, true, c.ssd_free_gib * kGiB};
    machine.drives[L'F'] = {DRIVE_CDROM, L"CDFS", false, false, 0};
    machine.solid_state = {{0, false}, {1, true}};
    const auto disk_of = [](wchar_t letter) -> std::optional<uint64_t> {
      if (letter == L'E') return 1;
      if (letter == L'C' || letter == L'D') return 0;
      return std::nullopt;
    };
    const DefaultFolders folders = ChooseDefaultFolders(machine, disk_of);
    EXPECT_EQ(folders.ssd_drive, c.ssd_drive) << c.label;
    EXPECT_EQ(folders.ssd_drives, std::vector<wchar_t>{L'E'}) << c.label;
    EXPECT_EQ(folders.install_dir, c.install_dir) << c.label;
    EXPECT_EQ(folders.data_dir, L"D:\\PelloraData");
    EXPECT_EQ(folders.component_dir, L"D:\\PelloraData\\Component");
  }
}

TEST(DefaultFolders, UsbOrNonNtfsSolidStateDrivesAreNotOffered) {
  constexpr uint64_t kGiB = 1ull << 30;
  test_drives::FakeDrives machine;
  machine.drives[L'C'] = {DRIVE_FIXED, L"NTFS", false, true, 30 * kGiB};
  machine.drives[L'E'] = {DRIVE_FIXED, L"NTFS", true, true, 100 * kGiB};
  machine.drives[L'G'] = {DRIVE_FIXED, L"FAT32", false, true, 100 * kGiB};
  machine.solid_state = {{0, false}, {1, true}, {2, true}};
  const auto disk_of = [](wchar_t letter) -> std::optional<uint64_t> { return letter == L'C' ? 0 : letter == L'E' ? 1 : 2; };
  const DefaultFolders folders = ChooseDefaultFolders(machine, disk_of);
  EXPECT_EQ(folders.ssd_drive, 0);
  EXPECT_TRUE(folders.ssd_drives.empty());
  EXPECT_EQ(folders.install_dir, L"C:\\Program Files\\Morvale\\Pellora");
}
