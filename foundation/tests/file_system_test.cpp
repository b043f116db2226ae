// Removing folder trees and making folders only administrators can change.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin_only_folder.h"
#include "file_system.h"
#include "process_runner.h"

namespace fs = std::filesystem;

TEST(RemoveFolderTree, RemovesNestedReadOnlyContentAndTheFolder) {
  const fs::path root = test_support::MakeTempFolder(L"remove-tree") / L"tree";
  fs::create_directories(root / L"a" / L"b" / L"empty");
  std::ofstream(root / L"a" / L"b" / L"file.txt") << "x";
  const fs::path read_only = root / L"a" / L"locked.txt";
  std::ofstream(read_only) << "y";
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY);

  EXPECT_TRUE(RemoveFolderTree(root.wstring(), 10));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(RemoveFolderTree(root.wstring(), 10)) << "a missing folder counts as removed";
}

TEST(RemoveFolderTree, AFolderWithAnOpenFileIsReportedAsStillThere) {
  const fs::path root = test_support::MakeTempFolder(L"remove-busy");
  const fs::path busy = root / L"busy.txt";
  std::ofstream(busy) << "z";
  HANDLE open = CreateFileW(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);

  EXPECT_FALSE(RemoveFolderTree(root.wstring(), 2));
  CloseHandle(open);
  EXPECT_TRUE(RemoveFolderTree(root.wstring(), 2));
}

TEST(MakeAdminOnlyFolder, CreatesTheMissingFoldersAndRefusesAFile) {
  const fs::path base = test_support::MakeTempFolder(L"admin-only");
  const fs::path folder = base / L"x" / L"y";
  EXPECT_EQ(MakeAdminOnlyFolder(folder.wstring()), 0u);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(MakeAdminOnlyFolder(folder.wstring()), 0u) << "an existing folder is secured again";

  std::ofstream(base / L"file") << "not a folder";
  EXPECT_EQ(MakeAdminOnlyFolder((base / L"file").wstring()), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_NE(MakeAdminOnlyFolder(L""), 0u);
}
