#include "foundation/places/program_work_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/places/admin_only_folder.h"
#include "foundation/places/drive_root_folder.h"
#include "foundation/places/held_folder.h"
#include "foundation/places/temp_folders.h"
#include "foundation/places/usual_path_form.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/temporary_folder_setting.h"

namespace fs = std::filesystem;

namespace {

using test_support::TemporaryFolderSetting;

class ProgramWorkFolder : public testing::Test {
 protected:
  // The folders the installer makes read as administrators' as on Windows
  // (Wine reads every owner as the user).
  void SetUp() override { SetAdminOnlyFormCheckForTesting([](HANDLE) { return true; }); }
  void TearDown() override {
    SetAdminOnlyFormCheckForTesting(nullptr);
    SetDriveTypeReaderForTesting(nullptr);
  }
  // A name of this test's own, so tests running side by side in the prefix
  // never share a folder.
  static std::wstring OwnName(const wchar_t* what) {
    return std::wstring(L"test-") + what + L"-" + std::to_wstring(GetCurrentProcessId());
  }
  static fs::path SystemProductTemp() { return fs::path(SystemTempFolder()) / L"Morvale" / L"Pellora"; }
};

}  // namespace

TEST_F(ProgramWorkFolder, OnALocalFixedDriveItLiesBelowTheProductsTemporaryFolder) {
  TemporaryFolderSetting temp(test_support::MakeTempFolder(L"local-temp").wstring());
  HeldFolder held;
  ASSERT_EQ(TakeProgramWorkFolder(L"install-resources\\" + OwnName(L"local"), held), 0u);
  EXPECT_TRUE(SameFinalPath(UsualPathForm(held.path()), (fs::path(GetTempProductDir(2)) / OwnName(L"local")).wstring()))
      << fs::path(held.path());
  EXPECT_FALSE(test_support::CanRename(UsualPathForm(held.path()))) << "held";
}

// A temporary folder on a network share: what the installer loads or runs
// goes below the system's temporary folder, each folder there taken for
// administrators only; nothing is made on the share.
TEST_F(ProgramWorkFolder, ARemoteTemporaryFolderIsNeverUsedForPrograms) {
  TemporaryFolderSetting temp(L"\\\\127.0.0.1\\share\\temp");
  HeldFolder held;
  ASSERT_EQ(TakeProgramWorkFolder(L"install-resources\\" + OwnName(L"remote"), held), 0u);
  EXPECT_TRUE(SameFinalPath(UsualPathForm(held.path()),
                            (SystemProductTemp() / L"install-resources" / OwnName(L"remote")).wstring()))
      << fs::path(held.path());
  EXPECT_FALSE(test_support::CanRename(UsualPathForm(held.path())));
}

// The same through the drive type: Wine has no network volume, so the test
// reads every drive as one. With no local fixed drive at all there is no
// folder.
TEST_F(ProgramWorkFolder, WithNoLocalFixedDriveThereIsNoFolder) {
  TemporaryFolderSetting temp(test_support::MakeTempFolder(L"remote-temp").wstring());
  for (const UINT type : {DRIVE_REMOTE, DRIVE_REMOVABLE, DRIVE_CDROM, DRIVE_RAMDISK}) {
    SetDriveTypeReaderForTesting([type](const std::wstring&) { return type; });
    HeldFolder held;
    EXPECT_EQ(TakeProgramWorkFolder(L"self-update", held), kErrorNotLocalFixedDrive) << type;
    EXPECT_FALSE(held.held());
  }
}

// What counts is where the product's temporary folder really lies, not the
// text of TMP: a temporary folder whose path names a local fixed drive but
// that is a link to another volume (a network one: the test reads drive Z:,
// the Linux side's root, as one) serves no programs; they go below the
// system's temporary folder, and nothing of theirs is made on that volume.
TEST_F(ProgramWorkFolder, ATemporaryFolderLinkedToAnotherVolumeIsJudgedByWhereItLies) {
  if (GetDriveTypeW(L"Z:\\") == DRIVE_NO_ROOT_DIR) {
    GTEST_SKIP() << "the prefix has no drive Z: to stand for another volume";
  }
  const fs::path remote = fs::path(L"Z:\\tmp") / OwnName(L"remote-volume");
  std::error_code ignored;
  fs::remove_all(remote, ignored);
  ASSERT_TRUE(fs::create_directories(remote));
  const fs::path local = test_support::MakeTempFolder(L"linked-temp") / L"temp";
  ASSERT_TRUE(test_support::MakeFolderLink(local, remote));
  SetDriveTypeReaderForTesting(
      [](const std::wstring& root) { return root == L"Z:\\" ? UINT{DRIVE_REMOTE} : GetDriveTypeW(root.c_str()); });
  HeldFolder held;
  DWORD error = ERROR_SUCCESS;
  {
    TemporaryFolderSetting temp(local.wstring());
    ASSERT_TRUE(LiesOnLocalFixedDrive(local.wstring())) << "its path names a local fixed drive";
    error = TakeProgramWorkFolder(OwnName(L"linked"), held);
  }

  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(SameFinalPath(UsualPathForm(held.path()), (SystemProductTemp() / OwnName(L"linked")).wstring()))
      << fs::path(held.path());
  EXPECT_FALSE(fs::exists(remote / L"Morvale" / L"Pellora" / OwnName(L"linked")));
  held.Release();
  GetTempProductDir(0);  // the usual temporary folder held again, the linked one let go
  EXPECT_TRUE(test_support::RemoveLink(local));
  fs::remove_all(remote, ignored);
}

// A link put at the folder's place in the system's temporary folder (where
// any user may create folders) is not followed.
TEST_F(ProgramWorkFolder, ALinkInTheSystemsTemporaryFolderIsNotFollowed) {
  const fs::path target = test_support::MakeLinkTarget();
  TemporaryFolderSetting temp(L"\\\\127.0.0.1\\share\\temp");
  HeldFolder first;
  ASSERT_EQ(TakeProgramWorkFolder(OwnName(L"first"), first), 0u) << "makes Morvale\\Pellora";
  const fs::path link = SystemProductTemp() / OwnName(L"link");
  ASSERT_TRUE(test_support::MakeFolderLink(link, target));

  HeldFolder held;
  const DWORD error = TakeProgramWorkFolder(OwnName(L"link"), held);
  EXPECT_TRUE(test_support::LinkTargetIntact(target));
  EXPECT_TRUE(test_support::RemovedAsALink(link));
  if (error == 0) {
    EXPECT_FALSE(test_support::IsLink(link));
    EXPECT_TRUE(SameFinalPath(UsualPathForm(held.path()), link.wstring()));
  }
}

// A folder there that others could change (one a user made, with a DLL of
// theirs in it) is not adopted: it is emptied and made anew.
TEST_F(ProgramWorkFolder, AFolderOthersCouldChangeInTheSystemsTemporaryFolderIsMadeAnew) {
  TemporaryFolderSetting temp(L"\\\\127.0.0.1\\share\\temp");
  HeldFolder first;
  ASSERT_EQ(TakeProgramWorkFolder(OwnName(L"first"), first), 0u) << "makes Morvale\\Pellora";
  const fs::path planted = SystemProductTemp() / OwnName(L"foreign");
  fs::create_directories(planted);
  std::ofstream(planted / L"7za.dll", std::ios::binary) << "planted";
  std::ofstream(planted / L"foreign.mark", std::ios::binary) << "";
  SetAdminOnlyFormCheckForTesting(
      [](HANDLE folder) { return !fs::exists(fs::path(FinalPathOf(folder)) / L"foreign.mark"); });

  HeldFolder held;
  ASSERT_EQ(TakeProgramWorkFolder(OwnName(L"foreign"), held), 0u);
  EXPECT_FALSE(fs::exists(planted / L"7za.dll"));
  EXPECT_TRUE(fs::is_empty(planted));
}
