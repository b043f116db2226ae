// An earlier run's administrators-only folder in a folder the user can write
// goes with the installer's rights only when it has that form, only through
// its own handle, and never while another run holds it.
#include "foundation/places/admin_only_entry_removal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/places/admin_only_folder.h"
#include "foundation/places/held_folder.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

// Wine keeps no owners or access lists: the form is what the test says.
class FormCheckOverride {
 public:
  explicit FormCheckOverride(bool admin_only) {
    SetAdminOnlyFormCheckForTesting([admin_only](HANDLE) { return admin_only; });
  }
  ~FormCheckOverride() { SetAdminOnlyFormCheckForTesting(nullptr); }
};

enum class Situation { kAdminOnly, kAdminOnlyWithALink, kOtherForm, kHeldByAnotherRun, kALink, kMissing };

}  // namespace

TEST(RemoveAdminOnlyFolderEntry, RemovesOnlyAnUnheldFolderOfTheAdministratorsOnlyForm) {
  const struct {
    Situation situation;
    const char* description;
    DWORD result;  // the answer, where only one is right
  } cases[] = {
      {Situation::kAdminOnly, "administrators-only", 0},
      {Situation::kAdminOnlyWithALink, "administrators-only, with a link inside", 0},
      {Situation::kOtherForm, "of another form", ERROR_ACCESS_DENIED},
      {Situation::kHeldByAnotherRun, "held by another run", ERROR_SHARING_VIOLATION},
      {Situation::kALink, "a link", kErrorLinkInFolderPath},
      {Situation::kMissing, "missing", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const fs::path outside = test_support::MakeLinkTarget();
    const fs::path parent = test_support::MakeTempFolder(L"admin-entry");
    const fs::path folder = parent / L"4000001";
    if (c.situation == Situation::kALink) {
      ASSERT_TRUE(test_support::MakeFolderLink(folder, outside));
    } else if (c.situation != Situation::kMissing) {
      fs::create_directories(folder / L"sub");
      std::ofstream(folder / L"7za.dll") << "plug-in";
      std::ofstream(folder / L"sub" / L"left.log") << "left";
    }
    if (c.situation == Situation::kAdminOnlyWithALink) {
      ASSERT_TRUE(test_support::MakeFolderLink(folder / L"sub" / L"linked", outside));
    }
    HeldFolder other_run;
    if (c.situation == Situation::kHeldByAnotherRun) {
      ASSERT_EQ(HoldFolderBelow(parent.wstring(), L"4000001", FolderCreation::kExistingOnly, other_run), 0u);
    }
    HeldFolder held;
    ASSERT_EQ(HoldFolderBelow(parent.wstring(), L"", FolderCreation::kExistingOnly, held), 0u);
    const FormCheckOverride form(c.situation != Situation::kOtherForm);

    const DWORD result = RemoveAdminOnlyFolderEntry(ViewOf(held), L"4000001");

    EXPECT_TRUE(test_support::LinkTargetIntact(outside));
    switch (c.situation) {
      case Situation::kAdminOnly:
        EXPECT_EQ(result, 0u);
        EXPECT_FALSE(fs::exists(folder));
        break;
      case Situation::kAdminOnlyWithALink:
        // A link inside goes as itself (Windows); Wine cannot remove it as
        // itself and leaves it, and so the folders around it, with the error.
        EXPECT_FALSE(fs::exists(folder / L"7za.dll"));
        EXPECT_FALSE(fs::exists(folder / L"sub" / L"left.log"));
        if (result == 0) {
          EXPECT_FALSE(fs::exists(folder));
        } else {
          EXPECT_EQ(result, kErrorLinkInFolderPath);
          EXPECT_TRUE(test_support::IsLink(folder / L"sub" / L"linked"));
        }
        break;
      case Situation::kOtherForm:
      case Situation::kHeldByAnotherRun:
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(test_support::ReadFileBytes(folder / L"7za.dll"), "plug-in") << "nothing inside touched";
        EXPECT_TRUE(fs::exists(folder / L"sub" / L"left.log"));
        break;
      case Situation::kALink:
        EXPECT_NE(result, 0u);
        EXPECT_TRUE(test_support::RemovedAsALink(folder));
        break;
      case Situation::kMissing: EXPECT_EQ(result, 0u); break;
    }
  }
}
