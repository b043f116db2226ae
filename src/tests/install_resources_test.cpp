#include "src/tool/install_resources.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "foundation/places/admin_only_folder.h"
#include "foundation/places/held_folder.h"
#include "foundation/places/program_work_folder.h"
#include "foundation/places/temp_folders.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

// Moves the user's temporary folder to a fresh one for the test's length, so
// the work folder belongs to this test alone.
class OwnTemporaryFolder {
 public:
  OwnTemporaryFolder() : folder_(test_support::MakeTempFolder(L"own-temp")) {
    GetEnvironmentVariableW(L"TMP", saved_tmp_, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", saved_temp_, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", folder_.c_str());
    SetEnvironmentVariableW(L"TEMP", folder_.c_str());
  }
  const fs::path& path() const { return folder_; }
  ~OwnTemporaryFolder() {
    SetEnvironmentVariableW(L"TMP", saved_tmp_);
    SetEnvironmentVariableW(L"TEMP", saved_temp_);
  }

 private:
  fs::path folder_;
  wchar_t saved_tmp_[MAX_PATH] = {}, saved_temp_[MAX_PATH] = {};
};

}  // namespace

TEST(InstallResources, ClearingKeepsTheFoldersOfInstallersThatStillRun) {
  // Other test programs' jobs keep their own folders in the shared one.
  OwnTemporaryFolder temp;
  const fs::path root = GetTempProductDir(2);
  // A process that runs for the length of the test plays the other installer.
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION other{};
  wchar_t command[] = L"cmd.exe /c ping -n 30 127.0.0.1";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             &other));
  const fs::path running = root / std::to_wstring(other.dwProcessId);
  const fs::path ended = root / L"4000000";
  const fs::path beyond_process_ids = root / L"9999999999";
  const fs::path own = InstallResourcesFolder();
  for (const auto& folder : {running, ended, beyond_process_ids}) fs::create_directories(folder);
  std::ofstream(running / L"7za.dll") << "in use";
  std::ofstream(ended / L"7za.dll") << "left over";
  std::ofstream(root / L"loose.txt") << "left over";
  EXPECT_EQ(fs::path(own).parent_path(), root);

  ClearInstallResources();
  EXPECT_TRUE(fs::exists(running / L"7za.dll"));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_FALSE(fs::exists(beyond_process_ids));
  EXPECT_FALSE(fs::exists(root / L"loose.txt"));

  TerminateProcess(other.hProcess, 0);
  WaitForSingleObject(other.hProcess, 5000);
  // The handle stays open through the clearing: a process id is reused once
  // its last handle closes, and another test's process could take it.
  ClearInstallResources();
  EXPECT_FALSE(fs::exists(running)) << "with no other installer left only this run's folder stays";
  EXPECT_TRUE(fs::exists(own));
  CloseHandle(other.hProcess);
  CloseHandle(other.hThread);
}

TEST(InstallResources, ClearingRemovesLinksWithoutFollowingThem) {
  const fs::path outside = test_support::MakeLinkTarget();
  {
    OwnTemporaryFolder temp;
    const fs::path root = GetTempProductDir(2);
    fs::create_directories(root / L"4000001");
    std::ofstream(root / L"4000001" / L"7za.dll") << "left over";
    ASSERT_TRUE(test_support::MakeFolderLink(root / L"4000001" / L"inner", outside));
    ASSERT_TRUE(test_support::MakeFolderLink(root / L"4000002", outside));

    ClearInstallResources();

    EXPECT_FALSE(fs::exists(root / L"4000001" / L"7za.dll"));
    EXPECT_TRUE(test_support::RemovedAsALink(root / L"4000001" / L"inner"));
    EXPECT_TRUE(test_support::RemovedAsALink(root / L"4000002"));
  }
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));
}

// A link in place of the work folder or of a folder above it, as another
// program of the user could plant there: the elevated installer neither
// empties nor writes into what it names.
TEST(InstallResources, ALinkOnTheWayToTheWorkFolderIsNeverFollowed) {
  for (const wchar_t* linked : {L"Morvale", L"Morvale\\Pellora", L"Morvale\\Pellora\\install-resources"}) {
    SCOPED_TRACE(fs::path(linked).string());
    const fs::path outside = test_support::MakeLinkTarget();
    {
      OwnTemporaryFolder temp;
      const fs::path link = temp.path() / linked;
      fs::create_directories(link.parent_path());
      ASSERT_TRUE(test_support::MakeFolderLink(link, outside));

      ClearInstallResources();
      const fs::path own = InstallResourcesFolder();
      const fs::path root = GetTempProductDir(2);

      EXPECT_TRUE(test_support::RemovedAsALink(link));
      // Windows removes the link and makes the folders anew, held. Wine
      // cannot remove the Unix link that stands for one, and then no folder
      // is had at all: both paths are empty.
      EXPECT_EQ(root.empty(), test_support::IsLink(link));
      EXPECT_EQ(own.empty(), root.empty());
      if (!root.empty()) {
        EXPECT_EQ(own.parent_path(), root);
        EXPECT_FALSE(test_support::CanRename(root)) << "the folder is held while the process runs";
      }
    }
    EXPECT_TRUE(test_support::LinkTargetIntact(outside));
    EXPECT_FALSE(fs::exists(outside / L"install-resources"));
    EXPECT_FALSE(fs::exists(outside / L"Pellora"));
  }
}

// A temporary folder on a network share: the plug-in is written and loaded
// from an administrators-only folder below the system's temporary folder,
// never from the share.
TEST(InstallResources, WithARemoteTemporaryFolderTheWorkFolderLiesBelowTheSystemsTemporaryFolder) {
  SetAdminOnlyFormCheckForTesting([](HANDLE) { return true; });
  wchar_t saved_tmp[MAX_PATH] = {}, saved_temp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", saved_tmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", saved_temp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", L"\\\\127.0.0.1\\share\\temp");
  SetEnvironmentVariableW(L"TEMP", L"\\\\127.0.0.1\\share\\temp");

  const fs::path own = InstallResourcesFolder();
  const std::string bytes = "plug-in bytes";
  const DWORD written = WriteInstallResource(L"7za.dll", std::as_bytes(std::span(bytes.data(), bytes.size())));

  SetEnvironmentVariableW(L"TMP", saved_tmp);
  SetEnvironmentVariableW(L"TEMP", saved_temp);
  SetAdminOnlyFormCheckForTesting(nullptr);
  const fs::path expected =
      fs::path(SystemTempFolder()) / L"Morvale" / L"Pellora" / L"install-resources" / std::to_wstring(GetCurrentProcessId());
  EXPECT_TRUE(SameFinalPath(own.wstring(), expected.wstring())) << own;
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(test_support::ReadFileBytes(own / L"7za.dll"), bytes);
}
