// The product's temporary folders lie in the user's temporary folder, which
// the user's programs can change: whatever they plant in the chain's place
// (a folder link, a file link, a second name of another file, a plain file)
// goes as itself or leaves the chain unused, and nothing it names is touched.
#include "foundation/places/temp_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/places/folder_entries.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/temporary_folder_setting.h"
#include "tests/support/user_work_record.h"

namespace fs = std::filesystem;

namespace {

constexpr TempFolder kCache = 4;

// The user's temporary folder moved to a fresh one for the test's length.
class OwnTemporaryFolder {
 public:
  explicit OwnTemporaryFolder(const wchar_t* prefix) : folder_(test_support::MakeTempFolder(prefix)) {}
  const fs::path& path() const { return folder_; }

 private:
  fs::path folder_;
  test_support::TemporaryFolderSetting setting_{folder_.wstring()};
};

enum class Planted { kFolderLink, kFileLink, kSecondName, kPlainFile };

const char* Describe(Planted planted) {
  switch (planted) {
    case Planted::kFolderLink: return "folder link";
    case Planted::kFileLink: return "file link";
    case Planted::kSecondName: return "second name of a file elsewhere";
    case Planted::kPlainFile: return "plain file";
  }
  return "";
}

}  // namespace

TEST(TempFolders, WhatIsPlantedInTheChainGoesAsItselfAndWhatItNamesIsUntouched) {
  for (const wchar_t* at : {L"Morvale", L"Morvale\\Pellora", L"Morvale\\Pellora\\cache"}) {
    for (const Planted planted : {Planted::kFolderLink, Planted::kFileLink, Planted::kSecondName, Planted::kPlainFile}) {
      SCOPED_TRACE(fs::path(at).string() + ": " + Describe(planted));
      const fs::path outside = test_support::MakeLinkTarget();
      const fs::path victim = outside / L"keep.txt";
      OwnTemporaryFolder temp(L"temp-chain");
      const fs::path place = temp.path() / at;
      fs::create_directories(place.parent_path());
      switch (planted) {
        case Planted::kFolderLink: ASSERT_TRUE(test_support::MakeFolderLink(place, outside)); break;
        case Planted::kFileLink: ASSERT_TRUE(test_support::MakeFileLink(place, victim)); break;
        case Planted::kSecondName: ASSERT_TRUE(CreateHardLinkW(place.c_str(), victim.c_str(), nullptr)); break;
        case Planted::kPlainFile: std::ofstream(place) << "in the way"; break;
      }

      const fs::path cache = GetTempProductDir(kCache);

      EXPECT_TRUE(test_support::LinkTargetIntact(outside));
      EXPECT_EQ(test_support::ReadFileBytes(victim), "keep");
      EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2) << "nothing made there";
      if (planted == Planted::kSecondName || planted == Planted::kPlainFile) {
        // Only the name goes, and the folder is made in its place.
        EXPECT_EQ(cache, temp.path() / L"Morvale" / L"Pellora" / L"cache");
      }
      if (!cache.empty()) {
        EXPECT_EQ(cache, temp.path() / L"Morvale" / L"Pellora" / L"cache");
        EXPECT_TRUE(fs::is_directory(cache));
        EXPECT_FALSE(test_support::IsLink(place));
      } else {
        // Where the system does not show the link as one (Wine) it stays,
        // and the chain is not used.
        EXPECT_NE(planted, Planted::kPlainFile);
        EXPECT_TRUE(fs::exists(place));
      }
    }
  }
}

TEST(TempFolders, TheChainIsMadeWithTheUsersRights) {
  OwnTemporaryFolder temp(L"temp-rights");
  fs::create_directories(temp.path() / L"Morvale");
  std::ofstream(temp.path() / L"Morvale" / L"Pellora") << "in the way";
  const test_support::UserWorkRecord record;

  ASSERT_FALSE(GetTempProductDir(kCache).empty());

  EXPECT_TRUE(record.AllAsUser("temporary folders"));
  EXPECT_TRUE(fs::is_directory(temp.path() / L"Morvale" / L"Pellora" / L"cache"));
}

// A caller's own hold of a folder of the chain, for work by handle in it: it
// names the same folder, and the folder cannot move while it is held.
TEST(TempFolders, ACallersOwnHoldNamesTheFolderAndKeepsItInPlace) {
  OwnTemporaryFolder temp(L"temp-hold");
  HeldFolder held;
  ASSERT_EQ(HoldTempProductDir(kCache, held), 0u);
  const fs::path cache = temp.path() / L"Morvale" / L"Pellora" / L"cache";
  EXPECT_TRUE(SameFinalPath(held.path(), L"\\\\?\\" + cache.wstring()));
  EXPECT_TRUE(SameFinalPath(FinalPathOf(ViewOf(held).handle), held.path()));
  EXPECT_FALSE(test_support::CanRename(cache));

  held.Release();
  EXPECT_EQ(HoldTempProductDir(kCache, held), 0u) << "held anew";
}
