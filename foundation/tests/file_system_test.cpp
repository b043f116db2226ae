// Removing folder trees and making folders only administrators can change.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/admin_only_folder.h"
#include "foundation/file_system.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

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

TEST(RemoveFolderTree, LinksAreRemovedThemselvesNeverFollowed) {
  const fs::path outside = test_support::MakeLinkTarget();
  const fs::path root = test_support::MakeTempFolder(L"remove-links") / L"tree";
  fs::create_directories(root / L"a");
  std::ofstream(root / L"a" / L"file.txt") << "x";
  ASSERT_TRUE(test_support::MakeFolderLink(root / L"a" / L"inner", outside));
  ASSERT_TRUE(test_support::MakeFolderLink(root / L"top", outside));

  RemoveFolderTree(root.wstring(), 3);
  EXPECT_FALSE(fs::exists(root / L"a" / L"file.txt"));
  EXPECT_TRUE(test_support::RemovedAsALink(root / L"a" / L"inner"));
  EXPECT_TRUE(test_support::RemovedAsALink(root / L"top"));
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));

  const fs::path top = test_support::MakeTempFolder(L"remove-link") / L"link";
  ASSERT_TRUE(test_support::MakeFolderLink(top, outside));
  RemoveFolderTree(top.wstring(), 3);
  EXPECT_TRUE(test_support::RemovedAsALink(top)) << "a link given as the folder goes alone";
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));
}

TEST(RemoveFolderContents, KeepsTheChosenEntriesAndRemovesLinksAlone) {
  const fs::path outside = test_support::MakeLinkTarget();
  const fs::path root = test_support::MakeTempFolder(L"remove-contents");
  fs::create_directories(root / L"kept" / L"x");
  fs::create_directories(root / L"gone" / L"x");
  std::ofstream(root / L"loose.txt") << "x";
  ASSERT_TRUE(test_support::MakeFolderLink(root / L"gone" / L"link", outside));
  ASSERT_TRUE(test_support::MakeFolderLink(root / L"link", outside));

  EXPECT_TRUE(RemoveFolderContents(root.wstring(), [](std::wstring_view name) { return name == L"kept"; }));
  EXPECT_TRUE(fs::exists(root / L"kept" / L"x"));
  EXPECT_TRUE(test_support::RemovedAsALink(root / L"gone" / L"link"));
  EXPECT_FALSE(fs::exists(root / L"gone" / L"x"));
  EXPECT_FALSE(fs::exists(root / L"loose.txt"));
  EXPECT_TRUE(test_support::RemovedAsALink(root / L"link"));
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));

  const fs::path link = test_support::MakeTempFolder(L"contents-link") / L"link";
  ASSERT_TRUE(test_support::MakeFolderLink(link, outside));
  EXPECT_FALSE(RemoveFolderContents(link.wstring(), [](std::wstring_view) { return false; }))
      << "a link has no contents of its own";
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));
  EXPECT_FALSE(RemoveFolderContents((root / L"no-such").wstring(), [](std::wstring_view) { return false; }));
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
