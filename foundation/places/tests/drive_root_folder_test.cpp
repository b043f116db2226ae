// Folders reached from a drive's root: only on a local fixed drive, and only
// when no folder on the way is a link.
#include "foundation/places/drive_root_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

class DriveTypeOverride {
 public:
  explicit DriveTypeOverride(UINT type) {
    SetDriveTypeReaderForTesting([type](const std::wstring&) { return type; });
  }
  ~DriveTypeOverride() { SetDriveTypeReaderForTesting(nullptr); }
};

}  // namespace

TEST(DriveRootFolder, SplitsOnlyPathsOnADriveLetter) {
  const struct {
    const wchar_t* path;
    bool split;
    const wchar_t* root;
    const wchar_t* below;
  } cases[] = {
      {L"C:\\PelloraData", true, L"C:\\", L"PelloraData"},
      {L"\\\\?\\d:\\a\\b\\", true, L"D:\\", L"a\\b"},
      {L"C:\\", true, L"C:\\", L""},
      {L"C:relative", false, L"", L""},
      {L"\\\\server\\share\\x", false, L"", L""},
      {L"\\\\?\\UNC\\server\\share", false, L"", L""},
      {L"", false, L"", L""},
  };
  for (const auto& c : cases) {
    std::wstring root, below;
    EXPECT_EQ(SplitAtDriveRoot(c.path, root, below), c.split) << fs::path(c.path).string();
    if (c.split) {
      EXPECT_EQ(root, c.root);
      EXPECT_EQ(below, c.below);
    }
  }
}

TEST(DriveRootFolder, HoldsFromTheRootAndRefusesALinkOrAVolumeThatIsNotLocal) {
  const fs::path base = test_support::MakeTempFolder(L"drive-root");
  HeldFolder held;
  ASSERT_EQ(HoldFromDriveRoot((base / L"PelloraData").wstring(), FolderCreation::kCreateMissing, held), 0u);
  EXPECT_TRUE(SameFinalPath(held.path(), L"\\\\?\\" + (base / L"PelloraData").wstring()) ||
              fs::equivalent(fs::path(held.path().substr(4)), base / L"PelloraData"));
  held.Release();

  const fs::path target = test_support::MakeLinkTarget();
  ASSERT_TRUE(test_support::MakeFolderLink(base / L"LinkedData", target));
  EXPECT_EQ(HoldFromDriveRoot((base / L"LinkedData").wstring(), FolderCreation::kCreateMissing, held),
            kErrorLinkInFolderPath);
  EXPECT_EQ(HoldFromDriveRoot((base / L"LinkedData" / L"Component").wstring(), FolderCreation::kCreateMissing, held),
            kErrorLinkInFolderPath);
  EXPECT_FALSE(fs::exists(target / L"Component"));
  EXPECT_TRUE(test_support::LinkTargetIntact(target));

  for (const UINT type : {DRIVE_REMOTE, DRIVE_REMOVABLE, DRIVE_CDROM, DRIVE_RAMDISK}) {
    const DriveTypeOverride remote(type);
    EXPECT_EQ(HoldFromDriveRoot((base / L"PelloraData").wstring(), FolderCreation::kExistingOnly, held),
              kErrorNotLocalFixedDrive);
    EXPECT_FALSE(LiesOnLocalFixedDrive(base.wstring()));
  }
  EXPECT_TRUE(LiesOnLocalFixedDrive(base.wstring()));
}
