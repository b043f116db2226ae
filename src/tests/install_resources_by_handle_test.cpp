// Clearing "install-resources" in the user's temporary folder: every entry
// goes by handle from the held folder with the user's rights, so a file link
// or a second name planted there loses only its name.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/places/temp_folders.h"
#include "src/tool/install_resources.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/temporary_folder_setting.h"
#include "tests/support/user_work_record.h"

namespace fs = std::filesystem;

namespace {

constexpr TempFolder kInstallResources = 2;

// The user's temporary folder moved to a fresh one for the test's length.
class OwnTemporaryFolder {
 private:
  fs::path folder_ = test_support::MakeTempFolder(L"own-temp-handles");
  test_support::TemporaryFolderSetting setting_{folder_.wstring()};
};

}  // namespace

TEST(InstallResourcesByHandle, FileLinksAndSecondNamesLoseOnlyTheirNamesAndTheWorkRunsAsTheUser) {
  const fs::path outside = test_support::MakeLinkTarget();
  const fs::path victim = outside / L"keep.txt";
  const fs::path other_victim = outside / L"sub" / L"keep.txt";
  {
    OwnTemporaryFolder temp;
    const fs::path root = GetTempProductDir(kInstallResources);
    ASSERT_FALSE(root.empty());
    // Loose in the folder, and inside an ended installer's folder.
    ASSERT_TRUE(test_support::MakeFileLink(root / L"loose.dll", victim));
    ASSERT_TRUE(CreateHardLinkW((root / L"second.dll").c_str(), other_victim.c_str(), nullptr));
    fs::create_directories(root / L"4000003");
    ASSERT_TRUE(test_support::MakeFileLink(root / L"4000003" / L"7za.dll", victim));
    ASSERT_TRUE(CreateHardLinkW((root / L"4000003" / L"second.dll").c_str(), other_victim.c_str(), nullptr));
    const test_support::UserWorkRecord record;

    ClearInstallResources();

    EXPECT_TRUE(record.AllAsUser("install-resources"));
    EXPECT_FALSE(fs::exists(root / L"second.dll"));
    EXPECT_FALSE(fs::exists(root / L"4000003" / L"second.dll"));
  }
  EXPECT_EQ(test_support::ReadFileBytes(victim), "keep");
  EXPECT_EQ(test_support::ReadFileBytes(other_victim), "keep");
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));
}
