// Holding a work folder below a folder of the user's: only a chain of plain
// folders where the path was built is held, and while it is held no folder
// of it can move.
#include "foundation/places/held_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

std::wstring FinalPathOfFolder(const fs::path& folder) {
  const ScopedFileHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle ? FinalPathOf(handle.get()) : std::wstring();
}

bool Renames(const fs::path& from) {
  const fs::path to = from.wstring() + L"-moved";
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return false;
  MoveFileExW(to.c_str(), from.c_str(), 0);
  return true;
}

}  // namespace

TEST(HeldFolder, HoldsTheBuiltChainWhereItWasBuiltAndNoneOfItCanMove) {
  const fs::path user = test_support::MakeTempFolder(L"held-chain");
  HeldFolder held;
  ASSERT_EQ(HoldFolderBelow(user.wstring(), L"Morvale\\Pellora\\install-resources", FolderCreation::kCreateMissing,
                            held),
            0u);
  EXPECT_TRUE(held);
  EXPECT_TRUE(SameFinalPath(held.path(), FinalPathOfFolder(user) + L"\\Morvale\\Pellora\\install-resources"));
  EXPECT_TRUE(held.path().starts_with(L"\\\\?\\")) << "the checked name, not a path to look up again";
  for (const fs::path& folder : {user / L"Morvale" / L"Pellora" / L"install-resources", user / L"Morvale" / L"Pellora",
                                 user / L"Morvale"}) {
    EXPECT_FALSE(Renames(folder)) << folder;
  }
  std::ofstream(fs::path(held.path()) / L"note.txt") << "x";
  EXPECT_TRUE(fs::exists(user / L"Morvale" / L"Pellora" / L"install-resources" / L"note.txt"));

  held.Release();
  EXPECT_TRUE(Renames(user / L"Morvale")) << "released, the chain is the user's again";

  HeldFolder existing;
  EXPECT_EQ(HoldFolderBelow(user.wstring(), L"MORVALE\\pellora", FolderCreation::kExistingOnly, existing), 0u)
      << "names compare without regard to case";
  EXPECT_EQ(HoldFolderBelow(user.wstring(), L"Morvale\\missing", FolderCreation::kExistingOnly, existing),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(existing);
  EXPECT_FALSE(fs::exists(user / L"Morvale" / L"missing"));
  EXPECT_EQ(HoldFolderBelow(user.wstring(), L"", FolderCreation::kExistingOnly, existing), 0u);
  EXPECT_TRUE(SameFinalPath(existing.path(), FinalPathOfFolder(user)));
}

TEST(HeldFolder, ALinkAnywhereBelowTheUsersFolderIsRefusedAndNothingIsMadeBehindIt) {
  const std::wstring chain[] = {L"Morvale", L"Pellora", L"install-resources"};
  for (size_t linked = 0; linked < std::size(chain); ++linked) {
    SCOPED_TRACE(linked);
    const fs::path outside = test_support::MakeLinkTarget();
    const fs::path user = test_support::MakeTempFolder(L"held-link");
    fs::path parent = user;
    for (size_t index = 0; index < linked; ++index) parent /= chain[index];
    fs::create_directories(parent);
    ASSERT_TRUE(test_support::MakeFolderLink(parent / chain[linked], outside));

    HeldFolder held;
    EXPECT_EQ(HoldFolderBelow(user.wstring(), L"Morvale\\Pellora\\install-resources", FolderCreation::kCreateMissing,
                              held),
              kErrorLinkInFolderPath);
    EXPECT_FALSE(held);
    EXPECT_TRUE(test_support::LinkTargetIntact(outside));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2)
        << "no folder was made in the link's target";
  }
}

TEST(HeldFolder, AUsersFolderBehindALinkIsTakenWhereItLies) {
  const fs::path real = test_support::MakeTempFolder(L"held-profile");
  const fs::path profile = test_support::MakeTempFolder(L"held-moved") / L"Temp";
  ASSERT_TRUE(test_support::MakeFolderLink(profile, real));

  HeldFolder held;
  ASSERT_EQ(HoldFolderBelow(profile.wstring(), L"Morvale\\Pellora", FolderCreation::kCreateMissing, held), 0u);
  EXPECT_TRUE(SameFinalPath(held.path(), FinalPathOfFolder(real) + L"\\Morvale\\Pellora"));
  EXPECT_TRUE(fs::is_directory(real / L"Morvale" / L"Pellora"));
}

TEST(HeldFolder, RefusesAFileInTheChainAndNamesThatAreNotPlainFolderNames) {
  const fs::path user = test_support::MakeTempFolder(L"held-names");
  std::ofstream(user / L"file") << "x";
  HeldFolder held;
  EXPECT_EQ(HoldFolderBelow(user.wstring(), L"file", FolderCreation::kCreateMissing, held),
            static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_EQ(HoldFolderBelow(user.wstring(), L"file\\below", FolderCreation::kCreateMissing, held),
            static_cast<DWORD>(ERROR_DIRECTORY));

  for (const wchar_t* sub_path : {L"..", L".", L"a\\..\\b", L"a\\.", L"a\\\\b", L"\\a", L"a\\", L"a/b", L"C:x",
                                  L"C:\\x", L"a:b", L"a*", L"a\tb", L"a.", L"a "}) {
    EXPECT_EQ(HoldFolderBelow(user.wstring(), sub_path, FolderCreation::kCreateMissing, held),
              static_cast<DWORD>(ERROR_BAD_PATHNAME))
        << sub_path;
  }
  for (const wchar_t* user_folder : {L"", L"relative", L"C:relative", L"\\rooted"}) {
    EXPECT_EQ(HoldFolderBelow(user_folder, L"a", FolderCreation::kCreateMissing, held),
              static_cast<DWORD>(ERROR_BAD_PATHNAME))
        << user_folder;
  }
  EXPECT_EQ(HoldFolderBelow(user.wstring(), L"a", FolderCreation::kCreateMissing, held, DELETE),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER))
      << "no folder of the chain may be held for moving";
  EXPECT_EQ(std::distance(fs::directory_iterator(user), fs::directory_iterator()), 1) << "nothing was made";
}

TEST(HeldFolder, AHeldFoldersOwnPathServesAsTheUsersFolder) {
  const fs::path user = test_support::MakeTempFolder(L"held-final-form");
  HeldFolder outer, inner;
  ASSERT_EQ(HoldFolderBelow(user.wstring(), L"", FolderCreation::kExistingOnly, outer), 0u);
  ASSERT_TRUE(outer.path().starts_with(L"\\\\?\\"));
  ASSERT_EQ(HoldFolderBelow(outer.path(), L"below", FolderCreation::kCreateMissing, inner), 0u);
  EXPECT_TRUE(fs::is_directory(user / L"below"));
}
