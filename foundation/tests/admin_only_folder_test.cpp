// Taking a folder of the installer's own in a folder others can write: what
// an earlier elevated run made is kept, anything else in its place goes
// (never through a link) and the folder is made anew, then held.
#include "foundation/admin_only_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

// Wine reads every owner as the user running the test: the earlier elevated
// run is played by an owner check that says so for the folder it made.
class OwnerCheckOverride {
 public:
  explicit OwnerCheckOverride(AdminOnlyFormCheck check) { SetAdminOnlyFormCheckForTesting(std::move(check)); }
  ~OwnerCheckOverride() { SetAdminOnlyFormCheckForTesting(nullptr); }
};

}  // namespace

TEST(TakeAdminOnlyFolder, KeepsWhatAnElevatedRunMadeAndMakesAnythingElseAnew) {
  const struct {
    const char* name;
    std::function<void(const fs::path& folder)> plant;
    bool administrators_own;
    bool kept;  // the file inside survives
  } cases[] = {
      {"missing", [](const fs::path&) {}, true, false},
      {"made by an earlier elevated run", [](const fs::path& folder) { fs::create_directories(folder); }, true, true},
      {"made by someone else", [](const fs::path& folder) { fs::create_directories(folder); }, false, false},
      {"a file in its place", [](const fs::path& folder) { std::ofstream(folder) << "file"; }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = test_support::MakeTempFolder(L"take-data");
    const fs::path folder = data / L"Component";
    c.plant(folder);
    if (fs::is_directory(folder)) std::ofstream(folder / L"left.7z") << "left";
    const OwnerCheckOverride owner([&](HANDLE) { return c.administrators_own; });

    HeldFolder held;
    ASSERT_EQ(TakeAdminOnlyFolder(data.wstring(), L"Component", held), 0u);
    ASSERT_TRUE(held);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::exists(folder / L"left.7z"), c.kept);
    EXPECT_TRUE(SameFinalPath(held.path(), FinalPathOf(held.handle())));
    EXPECT_FALSE(test_support::CanRename(folder)) << "held without delete sharing";
    held.Release();
    EXPECT_TRUE(test_support::CanRename(folder));
  }
}

TEST(TakeAdminOnlyFolder, AFolderTheUserOwnsIsNotAdopted) {
  // The real owner check: Wine reads the fixture's folder as the user's.
  const fs::path data = test_support::MakeTempFolder(L"take-data");
  fs::create_directories(data / L"Component");
  std::ofstream(data / L"Component" / L"planted.index") << "planted";
  HeldFolder held;
  ASSERT_EQ(TakeAdminOnlyFolder(data.wstring(), L"Component", held), 0u);
  EXPECT_FALSE(fs::exists(data / L"Component" / L"planted.index"));
}

TEST(TakeAdminOnlyFolder, ALinkInItsPlaceIsRemovedAsALinkNeverFollowed) {
  const OwnerCheckOverride owner([](HANDLE) { return true; });
  const fs::path data = test_support::MakeTempFolder(L"take-data");
  const fs::path target = test_support::MakeLinkTarget();
  ASSERT_TRUE(test_support::MakeFolderLink(data / L"Component", target));

  HeldFolder held;
  const DWORD error = TakeAdminOnlyFolder(data.wstring(), L"Component", held);

  EXPECT_TRUE(test_support::LinkTargetIntact(target));
  EXPECT_TRUE(test_support::RemovedAsALink(data / L"Component"));
  // Windows removes the junction and makes the folder; Wine cannot remove the
  // Unix link that stands for one, and then nothing is taken.
  EXPECT_EQ(error == 0, !test_support::IsLink(data / L"Component"));
  EXPECT_EQ(held.held(), error == 0);
}

TEST(TakeAdminOnlyFolder, RefusesANameThatIsNotOneNameAndMakesNothingAboveIt) {
  const fs::path data = test_support::MakeTempFolder(L"take-data");
  HeldFolder held;
  for (const wchar_t* name : {L"..", L"", L"CON", L"x:y", L"b\\", L"..\\b"}) {
    EXPECT_EQ(TakeAdminOnlyFolder(data.wstring(), name, held), static_cast<DWORD>(ERROR_BAD_PATHNAME)) << name;
  }
  EXPECT_EQ(TakeAdminOnlyFolder(data.wstring(), L"missing\\b", held), static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
      << "the folders above it are not made";
  EXPECT_TRUE(fs::is_empty(data));
}
