#include "tool/install_resources.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_folders.h"

namespace fs = std::filesystem;

TEST(InstallResources, ClearingKeepsTheFoldersOfInstallersThatStillRun) {
  const fs::path root = GetTempProductDir(2);
  // A process that runs for the length of the test plays the other installer.
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION other{};
  wchar_t command[] = L"cmd.exe /c ping -n 30 127.0.0.1";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             &other));
  const fs::path running = root / std::to_wstring(other.dwProcessId);
  const fs::path ended = root / L"4000000";
  const fs::path own = InstallResourcesFolder();
  for (const auto& folder : {running, ended}) fs::create_directories(folder);
  std::ofstream(running / L"7za.dll") << "in use";
  std::ofstream(ended / L"7za.dll") << "left over";
  std::ofstream(root / L"loose.txt") << "left over";
  EXPECT_EQ(fs::path(own).parent_path(), root);

  ClearInstallResources();
  EXPECT_TRUE(fs::exists(running / L"7za.dll"));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_FALSE(fs::exists(root / L"loose.txt"));

  TerminateProcess(other.hProcess, 0);
  WaitForSingleObject(other.hProcess, 5000);
  CloseHandle(other.hProcess);
  CloseHandle(other.hThread);
  ClearInstallResources();
  EXPECT_FALSE(fs::exists(root)) << "with no installer left the folder goes";
}
