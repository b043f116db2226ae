// Links and the .apk association write where the whole Wine prefix looks (the
// shell folders, "Software\Classes"): these tests redirect the desktop and
// the start menu to folders of their own and run one at a time.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "foundation/places/acting_as_user.h"
#include "foundation/com_apartment.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/registry_mark.h"
#include "foundation/text_encoding.h"
#include "src/config/global_config.h"
#include "src/shell/apk_association.h"
#include "src/shell/link_file_bytes.h"
#include "src/shell/shell_links.h"
#include "src/tests/job_test_support.h"
#include "src/tests/shell_test_support.h"
#include "src/wrapper/after_install.h"
#include "src/wrapper/install_wrapper.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"
#include "tests/support/user_work_record.h"

namespace fs = std::filesystem;

namespace {

// The product's default link name for both the desktop and the start menu; LastLnk records it
// without the .lnk extension.
const std::wstring kDefaultLink = L"MorvaleKro-畅玩手机软件游戏.lnk";

// Compares two paths as the same file on disk; the error_code overload returns false rather than
// throwing when either is missing.
bool SameFile(const std::wstring& left, const fs::path& right) {
  std::error_code error;
  return fs::equivalent(fs::path(left), right, error);
}
// The second name a desktop link takes when the default name is held by a file that is not the
// product's.
const std::wstring kRenamedLink = L"MorvaleKro-畅玩手机软件游戏-手机版.lnk";

class ShellIntegrationTest : public ::testing::Test {
 protected:
  // Each test gets a single-threaded COM apartment for the shell link objects, a launcher file in
  // the product's install folder for the links to point at, and no .apk keys left over from an
  // earlier test.
  void SetUp() override {
    apartment_.emplace(ComApartment::kSingleThreaded);
    launcher_ =
        fs::path(MultiInst::Instance().GetProductInstallDir(ProductType::kApplication, true)) / L"PelloraLauncher.exe";
    std::ofstream(launcher_) << "launcher";
    DeleteApkKeys();
  }
  // The .apk keys are removed before the apartment is released.
  void TearDown() override {
    DeleteApkKeys();
    apartment_.reset();
  }

  // The link name and the .apk association follow this 64-bit registry value under the product
  // key.
  void SetClientType(int client_type) {
    ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, product_.key(), L"ClientType", client_type));
  }

  test_support::TestProduct product_;
  // Members are built in declaration order, so both folders exist before the redirects that point
  // the shell at them.
  fs::path desktop_ = test_support::MakeTempFolder(L"desktop");
  fs::path start_menu_ = test_support::MakeTempFolder(L"start-menu");
  // The desktop is redirected for the current user, while the start menu is redirected through the
  // machine's common programs.
  ShellFolderRedirect desktop_redirect_{HKEY_CURRENT_USER, L"Desktop", desktop_};
  ShellFolderRedirect start_menu_redirect_{HKEY_LOCAL_MACHINE, L"Common Programs", start_menu_};
  // Optional so that SetUp can enter the apartment and TearDown can leave it while the other
  // members still live.
  std::optional<ComApartment> apartment_;
  fs::path launcher_;
};

}  // namespace

TEST_F(ShellIntegrationTest, TheDesktopLinkStartsTheLauncherAndIsMarked) {
  // The desktop link's arguments carry source 2 and the store's process name.
  CreateDesktopLinkOnce();
  const auto link = ReadLink(desktop_ / kDefaultLink);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(fs::path(link->target), launcher_);
  EXPECT_EQ(link->arguments, LR"(--from "2" --launch-proc-name "PelloraStore.exe" )");
  EXPECT_TRUE(RegistryMark(L"pckro.sdk.desktop_link.mark").IsMarked());
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, product_.key() + L"\\Env\\Values", L"LastLnk", L""),
            L"MorvaleKro-畅玩手机软件游戏");
}

TEST_F(ShellIntegrationTest, TheStartMenuLinkSaysItCameFromTheStartMenu) {
  // Client type 4 changes the desktop link's name but not the start menu's.
  SetClientType(4);
  ASSERT_TRUE(CreateLauncherShortcut(PlaceStartMenuLink, 4));
  const auto link = ReadLink(start_menu_ / kDefaultLink);
  ASSERT_TRUE(link.has_value()) << "the start menu keeps the default name";
  EXPECT_EQ(link->arguments, LR"(--from "4" --launch-proc-name "PelloraStore.exe" )");
  // The start menu link leaves LastLnk unwritten, so the read falls back to its default.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, product_.key() + L"\\Env\\Values", L"LastLnk", L"none"),
            L"none");

  ASSERT_TRUE(CreateLauncherShortcut(PlaceDesktopLink, 2));
  EXPECT_TRUE(fs::exists(desktop_ / L"Kro：小游戏盒子.lnk"));
}

TEST_F(ShellIntegrationTest, DesktopLinkNamesFollowTheClientType) {
  // -1 and 0 give the default name, while 4 gives a name of its own.
  for (const auto& [client_type, name] : {std::pair{-1, L"MorvaleKro-畅玩手机软件游戏"},
                                          std::pair{0, L"MorvaleKro-畅玩手机软件游戏"},
                                          std::pair{4, L"Kro：小游戏盒子"}}) {
    SetClientType(client_type);
    EXPECT_EQ(GetDesktopLinkName(), name) << client_type;
  }
}

TEST_F(ShellIntegrationTest, AFileOfSomeoneElseKeepsItsNameAndOurLinkTakesTheSecond) {
  // The default name is taken by a link to another program, and the second name by a stale file
  // that is not a link.
  ASSERT_TRUE(SaveLinkFile(desktop_ / kDefaultLink, L"C:\\windows\\notepad.exe"));
  std::ofstream(desktop_ / kRenamedLink) << "stale";
  // The check on the link's bytes finds that the notepad link is not the product's.
  ASSERT_FALSE(LinkBytesTargetPellora(test_support::ReadFileBytes(desktop_ / kDefaultLink)));

  CreateDesktopLinkOnce();
  // The foreign link keeps its name and its target.
  EXPECT_EQ(ReadLink(desktop_ / kDefaultLink)->target, L"C:\\windows\\notepad.exe");
  const auto ours = ReadLink(desktop_ / kRenamedLink);
  ASSERT_TRUE(ours.has_value()) << "the stale file of the second name was replaced";
  EXPECT_EQ(fs::path(ours->target), launcher_);
  // LastLnk still records the default name even though the link took the second one.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, product_.key() + L"\\Env\\Values", L"LastLnk", L""),
            L"MorvaleKro-畅玩手机软件游戏");
}

TEST_F(ShellIntegrationTest, AnOlderLinkOfTheProductIsOverwrittenInPlace) {
  // A link to a Pellora path counts as the product's own and may be overwritten.
  ASSERT_TRUE(SaveLinkFile(desktop_ / kDefaultLink, L"C:\\Program Files\\Pellora\\old.exe"));
  ASSERT_TRUE(LinkBytesTargetPellora(test_support::ReadFileBytes(desktop_ / kDefaultLink)));
  CreateDesktopLinkOnce();
  EXPECT_EQ(fs::path(ReadLink(desktop_ / kDefaultLink)->target), launcher_);
  // Overwriting in place leaves the second name unused.
  EXPECT_FALSE(fs::exists(desktop_ / kRenamedLink));
}

// The link file is byte for byte what the shell's own save writes. (A target
// in the system folder: the saved form carries the times of each folder on
// the way, which other tests change in the temporary folder.)
TEST_F(ShellIntegrationTest, TheLinkFileIsWhatTheShellSavesForIt) {
  const fs::path saved = test_support::MakeTempFolder(L"shell-saved") / L"saved.lnk";
  ShortcutInfo info{L"C:\\windows\\notepad.exe", L"notes.lnk", LR"(--from "2")", L"notes", L"C:\\windows\\notepad.exe"};
  Microsoft::WRL::ComPtr<IShellLinkW> link;
  Microsoft::WRL::ComPtr<IPersistFile> file;
  // The reference file is written by the shell's own link object from the same four settings.
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))));
  link->SetPath(info.target.c_str());
  link->SetDescription(info.description.c_str());
  link->SetArguments(info.arguments.c_str());
  link->SetIconLocation(info.icon_location.c_str(), 0);
  ASSERT_TRUE(SUCCEEDED(link.As(&file)));
  ASSERT_EQ(file->Save(saved.c_str(), TRUE), S_OK);

  // PlaceLinkInFolder writes the link into the redirected desktop and sets info.link_path to the
  // full path it used.
  ASSERT_TRUE(PlaceLinkInFolder(desktop_.wstring(), info, false, LinkFolderOwner::kUser));
  EXPECT_TRUE(SameFile(info.link_path, desktop_ / L"notes.lnk"));
  EXPECT_EQ(test_support::ReadFileBytes(desktop_ / L"notes.lnk"), test_support::ReadFileBytes(saved));
  // Exactly one entry shows that no temporary file of the placing is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(desktop_), {}), 1) << "no file of the work is left beside it";
}

// What another program of the user may put on the desktop before the
// elevated installer places its link there, and where the link goes then.
TEST_F(ShellIntegrationTest, APlantedLinkOrSecondNameIsNeitherFollowedNorWrittenThrough) {
  // The kinds of plant: a file symbolic link, a hard link as a second name of another file, and a
  // folder link.
  enum class Plant { kFileLink, kHardLink, kFolderLink };
  const struct {
    const char* label;
    Plant at_default;   // planted at the link's name
    bool second_plant;  // a file link at the second name as well
  } cases[] = {
      {"file link at the name", Plant::kFileLink, false},
      {"second name at the name", Plant::kHardLink, false},
      {"folder link at the name", Plant::kFolderLink, false},
      {"file link at both names", Plant::kFileLink, true},
      {"second name at the name, file link at the second", Plant::kHardLink, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A desktop of the case's own: what a plant leaves is not removed
    // through it between the cases.
    const fs::path desktop = test_support::MakeTempFolder(L"desktop-planted");
    // The desktop is redirected for this case only, and the redirect ends with the loop body.
    const ShellFolderRedirect redirect{HKEY_CURRENT_USER, L"Desktop", desktop};
    // Another account's files, one of them a link of the product, which a
    // check that followed the plant would take for ours and overwrite.
    const fs::path elsewhere = test_support::MakeLinkTarget();
    const fs::path victim = elsewhere / L"victim.lnk";
    // The victim is a link to a Pellora path, so a check that followed the plant would read it as
    // the product's and overwrite it.
    ASSERT_TRUE(SaveLinkFile(victim, L"C:\\Program Files\\Pellora\\other.exe"));
    const std::string victim_bytes = test_support::ReadFileBytes(victim);
    const fs::path at_default = desktop / kDefaultLink;
    switch (c.at_default) {
      case Plant::kFileLink: ASSERT_TRUE(test_support::MakeFileLink(at_default, victim)); break;
      case Plant::kHardLink: ASSERT_TRUE(CreateHardLinkW(at_default.c_str(), victim.c_str(), nullptr)); break;
      case Plant::kFolderLink: ASSERT_TRUE(test_support::MakeFolderLink(at_default, elsewhere)); break;
    }
    const fs::path other_victim = elsewhere / L"notes.txt";
    std::ofstream(other_victim) << "another account's notes";
    // The second name is planted as well, pointing at a plain file.
    if (c.second_plant) {
      ASSERT_TRUE(test_support::MakeFileLink(desktop / kRenamedLink, other_victim));
    }

    // In every case the link ends up at the second name, while the plants and what they point at
    // stay unchanged.
    EXPECT_TRUE(CreateLauncherShortcut(PlaceDesktopLink, 2));
    EXPECT_EQ(test_support::ReadFileBytes(victim), victim_bytes);
    EXPECT_EQ(test_support::ReadFileBytes(other_victim), "another account's notes");
    EXPECT_TRUE(test_support::LinkTargetIntact(elsewhere));
    const auto ours = ReadLink(desktop / kRenamedLink);
    ASSERT_TRUE(ours.has_value()) << "the link took the second name";
    EXPECT_EQ(fs::path(ours->target), launcher_);
    std::error_code ignored;
    // Each case removes its outside folder, ignoring any error.
    fs::remove_all(elsewhere, ignored);
  }
}

// The desktop is the user's: its link is made acting as the user. All
// users' start menu only administrators may write: the installer's own work.
TEST_F(ShellIntegrationTest, TheDesktopLinksFileWorkIsDoneActingAsTheUser) {
  std::vector<bool> acting;
  // The watch runs at each piece of link file work and records whether the thread is acting as the
  // user at that moment.
  SetLinkFileWorkWatchForTesting([&] { acting.push_back(ThreadActsAsUser()); });
  EXPECT_TRUE(CreateLauncherShortcut(PlaceDesktopLink, 2));
  EXPECT_TRUE(CreateLauncherShortcut(PlaceStartMenuLink, 4));
  SetLinkFileWorkWatchForTesting({});
  // One entry per link: the desktop link acting as the user, the start menu link not.
  EXPECT_EQ(acting, (std::vector<bool>{true, false}));
  EXPECT_FALSE(ThreadActsAsUser()) << "the scope ends with the placing";
}

// The user's settings name the desktop, and the installer runs elevated: a
// desktop that does not exist is not made, neither by the folder's lookup
// nor by the link's placing; the link is skipped with a log line and the
// mark stays unset, so a later run tries again. The lookup is made acting
// as the user.
TEST_F(ShellIntegrationTest, ADesktopThatDoesNotExistIsNotMadeAndItsLinkIsSkipped) {
  test_support::LogCapture capture;
  // An existing folder below which the missing desktops are named.
  const fs::path nowhere = test_support::MakeTempFolder(L"desktop-missing");
  const struct {
    const char* label;
    fs::path desktop;
  } cases[] = {
      {"in a folder that exists", nowhere / L"Desktop"},
      {"below a folder that does not exist", nowhere / L"missing" / L"Desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ShellFolderRedirect redirect{HKEY_CURRENT_USER, L"Desktop", c.desktop};
    // Records the work done during this case and whether each piece was done acting as the user.
    const test_support::UserWorkRecord record;

    CreateDesktopLinkOnce();

    // Neither the desktop nor, in the second case, its missing parent is created.
    EXPECT_FALSE(fs::exists(c.desktop));
    EXPECT_TRUE(record.AllAsUser("desktop lookup"));
    // Without the mark a later run tries the link again.
    EXPECT_FALSE(RegistryMark(L"pckro.sdk.desktop_link.mark").IsMarked());
  }
  EXPECT_EQ(test_support::FolderContents(nowhere), std::set<std::string>{}) << "nothing made anywhere";
  ASSERT_TRUE(CreateLauncherShortcut(PlaceStartMenuLink, 4)) << "the start menu's link does not depend on it";

  const std::string log = capture.StopAndRead();
  for (const auto& c : cases) {
    // One skip line per case, naming the missing desktop.
    EXPECT_NE(log.find("]: link skipped, the folder does not exist: " + WideToUtf8(c.desktop.wstring()) + "\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(ShellIntegrationTest, LinksAfterAnInstallFollowTheChoicesAndTheMark) {
  struct Case {
    // Inputs are whether the desktop choice was toggled, the two link choices and the mark before;
    // outputs are which links exist and the mark after.
    bool toggled;
    uint32_t desktop, start_menu;
    bool marked_before;
    bool desktop_link, start_menu_link, marked_after;
  };
  // Row by row: a fresh install makes both links and sets the mark; an existing mark without a
  // toggle stops the desktop link; a toggle sets the mark even when the desktop link is declined;
  // no links and no toggle leave the mark unset.
  const Case cases[] = {
      {false, 1, 1, false, true, true, true},   {false, 1, 0, true, false, false, true},
      {true, 0, 1, false, false, true, true},   {false, 0, 0, false, false, false, false},
      {true, 1, 0, false, true, false, true},
  };
  for (const auto& c : cases) {
    // Empties both folders and the product's marks so that every row starts from the same state.
    for (const auto& folder : {desktop_, start_menu_}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, product_.key() + L"\\Mark");
    if (c.marked_before) RegistryMark(L"pckro.sdk.desktop_link.mark").SetMark();
    GConfig->desktop_link_toggled = c.toggled;
    GConfig->install_config.create_desktop_link = c.desktop;
    GConfig->install_config.create_start_menu_link = c.start_menu;
    CreateLinksAfterInstall();
    EXPECT_EQ(fs::exists(desktop_ / kDefaultLink), c.desktop_link);
    EXPECT_EQ(fs::exists(start_menu_ / kDefaultLink), c.start_menu_link);
    EXPECT_EQ(RegistryMark(L"pckro.sdk.desktop_link.mark").IsMarked(), c.marked_after);
  }
  // Puts the global choices back to untoggled with both links wanted, as other tests expect them.
  GConfig->desktop_link_toggled = false;
  GConfig->install_config.create_desktop_link = 1;
  GConfig->install_config.create_start_menu_link = 1;
}

TEST_F(ShellIntegrationTest, OnlyASuccessfulSilentInstallCreatesLinks) {
  for (const bool succeeds : {false, true}) {
    // The wrapper's exit state and the global exit code are reset before each run, so the earlier
    // run's outcome does not carry over.
    InstallWrapper::ResetExitForTesting();
    GConfig->exit_code.Set(0);
    auto front_end = std::make_shared<InstallSilent>();
    auto job = std::make_shared<ScriptedJob>(front_end);
    job->SetInstalledButNotFullyForTesting([] { return true; });
    // The scripted job reports a start, then either fails with the setup-failed exit code or
    // completes.
    job->script = [succeeds](ScriptedJob& job) {
      job.NotifyStart();
      if (!succeeds) {
        GConfig->exit_code.Set(kInstSetupFailed);
        return job.BadExit("install comps fail");
      }
      job.NotifyComplete();
      return 0;
    };
    front_end->SetJob(job);
    front_end->Exec();
    // Links and the desktop mark appear only after the completed run.
    EXPECT_EQ(fs::exists(desktop_ / kDefaultLink), succeeds);
    EXPECT_EQ(fs::exists(start_menu_ / kDefaultLink), succeeds);
    EXPECT_EQ(RegistryMark(L"pckro.sdk.desktop_link.mark").IsMarked(), succeeds);
  }
  InstallWrapper::ResetExitForTesting();
  GConfig->exit_code.Set(0);
}

TEST_F(ShellIntegrationTest, TheApkAssociationIsWrittenUnderBothRootsWithAQuotedLauncher) {
  // Client type 0 takes .apk files.
  SetClientType(0);
  ASSERT_TRUE(RegisterApkAssociation());
  // The launcher path is quoted because it may hold spaces, and %1 stands for the opened file;
  // source 13 marks an open from an .apk.
  const std::wstring command = L"\"" + launcher_.wstring() +
                               LR"(" --from "13" --launch-proc-name "PelloraStore.exe" --local-install "%1" )";
  EXPECT_EQ(BuildApkOpenCommand(), command);
  // The same four values are written under both the user's and the machine's Classes keys.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const auto value = [&](const std::wstring& key) {
      return RegReadString(root, RegView::k64, L"Software\\Classes\\" + key, L"", L"<missing>");
    };
    EXPECT_EQ(value(L".apk"), L"Pellora.apk");
    EXPECT_EQ(value(L"Pellora.apk\\DefaultIcon"), (launcher_.parent_path() / L"apk.ico").wstring());
    EXPECT_EQ(value(L"Pellora.apk\\shell\\open\\command"), command);
    EXPECT_EQ(value(L"Pellora.apk\\shell\\使用MorvaleKro打开\\command"), command);
  }

  // Already ours under both roots: nothing changes there, the rest is
  // written again.
  RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, L"Software\\Classes\\Pellora.apk");
  // Starts true so the check shows that SetApkProgId clears it when the value is already ours.
  bool changed = true;
  EXPECT_TRUE(SetApkProgId(HKEY_CURRENT_USER, L"Pellora.apk", changed));
  EXPECT_FALSE(changed);
  // The rest of the association is written again, which restores the deleted machine key.
  ASSERT_TRUE(RegisterApkAssociation());
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, L"Software\\Classes\\Pellora.apk\\shell\\open\\command",
                          L"", L""),
            command);
}

TEST_F(ShellIntegrationTest, StoresThatTakeNoApkFilesWriteNothing) {
  // These client types refuse the association and write no .apk key under either root.
  for (const int client_type : {1, -1, 4}) {
    SetClientType(client_type);
    EXPECT_FALSE(RegisterApkAssociation()) << client_type;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      EXPECT_EQ(RegReadString(root, RegView::k64, L"Software\\Classes\\.apk", L"", L"<missing>"), L"<missing>");
    }
  }
  // Client type 2, like 0, registers the association.
  SetClientType(2);
  EXPECT_TRUE(RegisterApkAssociation());
}
