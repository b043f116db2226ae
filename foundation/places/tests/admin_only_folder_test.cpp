// Taking a folder of the installer's own in a folder others can write: what
// an earlier elevated run made is kept, anything else in its place goes
// (never through a link) and the folder is made anew, then held.
#include "foundation/places/admin_only_folder.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

// Wine keeps neither owners nor access lists as Windows does: the earlier
// elevated run is played by a form check that says so for the folder it made.
class FormCheckOverride {
 public:
  explicit FormCheckOverride(AdminOnlyFormCheck check) { SetAdminOnlyFormCheckForTesting(std::move(check)); }
  ~FormCheckOverride() { SetAdminOnlyFormCheckForTesting(nullptr); }
};

}  // namespace

TEST(TakeAdminOnlyFolder, KeepsWhatAnElevatedRunMadeAndMakesAnythingElseAnew) {
  const struct {
    const char* name;
    std::function<void(const fs::path& folder)> plant;
    bool admin_only_form;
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
    const FormCheckOverride form([&](HANDLE) { return c.admin_only_form; });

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

TEST(TakeAdminOnlyFolder, OnlyTheAdministratorsOnlyFormIsAdopted) {
  const struct {
    const wchar_t* sddl;
    bool form;
  } cases[] = {
      {kAdminOnlyFolderSddl, true},
      {L"O:SYD:P(A;OICI;FA;;;SY)(D;;FA;;;WD)", true},
      // Owned by Administrators, as the installer's folders in the user's
      // temporary folder are, yet the user may change it.
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;AU)", false},
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)", false},
      {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},  // inherits from above
      {L"O:BUD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},  // owner could grant itself anything
      {L"O:BAD:NO_ACCESS_CONTROL", false},                   // no DACL: open to all
      {L"O:BAD:P(A;;FA;;;SY)(A;;FR;;;WD)", false},           // everyone may read: still others'
  };
  for (const auto& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &descriptor, nullptr))
        << fs::path(c.sddl).string();
    EXPECT_EQ(DescriptorHasAdminOnlyForm(descriptor), c.form) << fs::path(c.sddl).string();
    LocalFree(descriptor);
  }
}

TEST(TakeAdminOnlyFolder, AFolderThatCannotBeClearedFailsAndKeepsItsFiles) {
  const FormCheckOverride form([](HANDLE) { return false; });
  const fs::path data = test_support::MakeTempFolder(L"take-data");
  fs::create_directories(data / L"Component");
  const ScopedFileHandle busy(CreateFileW((data / L"Component" / L"Setup.exe").c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(busy);
  HeldFolder held;
  EXPECT_NE(TakeAdminOnlyFolder(data.wstring(), L"Component", held), 0u);
  EXPECT_FALSE(held);
  EXPECT_TRUE(fs::exists(data / L"Component" / L"Setup.exe"));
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
  const FormCheckOverride form([](HANDLE) { return true; });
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
