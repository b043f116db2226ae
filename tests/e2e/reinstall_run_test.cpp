// Runs the built installer on a machine where the store is installed (the
// product's real key, versions recorded, the store's programs present): with
// its interface library missing the installer switches it to normal mode and
// ends with 0, or runs no job when only the engine is targeted; with the
// library present it runs no job and only hands over to the store, unless an
// earlier install ended before its last step, which this run then continues.
// The IPC peer or a stand-in program plays the store; the shell folders point
// at folders of the test.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "foundation/local_tables/install_states.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "src/tests/shell_test_support.h"
#include "tests/e2e/installer_run.h"
#include "tests/e2e/window_input.h"
#include "tests/support/component_stubs.h"
#include "tests/support/folder_link.h"
#include "tests/support/ipc_peer.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kProductKey[] = L"SOFTWARE\\Morvale\\Pellora";
constexpr wchar_t kEngineKey[] = L"SOFTWARE\\Morvale\\Pellora\\Pellora";
constexpr wchar_t kUninstallEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pellora";
constexpr wchar_t kVersion[] = L"3.0.95.0";

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "stub";
}

void DeleteProductKeys() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    RegDeleteKeyRecursive(root, RegView::k64, kProductKey);
    RegDeleteKeyRecursive(root, RegView::k64, L"Software\\Classes\\Pellora");
  }
  RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallEntryKey);
  DeleteApkKeys();
}

class InstalledStore : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteProductKeys();
    RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"InstallPath", install_root_.wstring());
    RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"PelloraData", (install_root_ / L"data").wstring());
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegWriteString(root, RegView::k64, kProductKey, L"Version", kVersion);
      RegWriteString(root, RegView::k64, kEngineKey, L"Version", kVersion);
    }
    RegWriteQword(HKEY_CURRENT_USER, RegView::k64, kProductKey, L"ClientType", 0);
    Touch(app_folder_ / L"PelloraStore.exe");
    Touch(app_folder_ / L"Pellora.exe");
    Touch(install_root_ / L"Application" / L"PelloraLauncher.exe");
  }
  void TearDown() override { DeleteProductKeys(); }

  fs::path install_root_ = test_support::MakeTempFolder(L"installed");
  fs::path app_folder_ = install_root_ / L"Application" / kVersion;
  fs::path desktop_ = test_support::MakeTempFolder(L"desktop");
  fs::path start_menu_ = test_support::MakeTempFolder(L"start-menu");
  ShellFolderRedirect desktop_redirect_{HKEY_CURRENT_USER, L"Desktop", desktop_};
  ShellFolderRedirect start_menu_redirect_{HKEY_LOCAL_MACHINE, L"Common Programs", start_menu_};
};

// The store's interface library is missing.
class HalfInstalledStore : public InstalledStore {
 protected:
  // Plays the store (held in its start-up, listening for its messages),
  // then runs the installer in its window, where the user consents and
  // starts the install, which must complete.
  static void InstallWithTheStoreRunning(test_support::IpcPeer& store, e2e::InstallerRun& run) {
    ASSERT_TRUE(store.Start());
    ASSERT_TRUE(store.Run("hold-inited 10001 global"));
    ASSERT_TRUE(store.Run("listen AppStore global"));
    auto running = std::async(std::launch::async, [] {
      return e2e::RunInstaller(e2e::BuiltInstaller(), L"--disable-self-update=1 --pullup-type=3");
    });
    const HWND window = e2e::WaitForShownWindow(L"pellora_install");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(e2e::ClickAt(window, e2e::kAuthorizeOption.x, e2e::kAuthorizeOption.y));
    EXPECT_TRUE(e2e::ClickAt(window, e2e::kInstallButton.x, e2e::kInstallButton.y));
    run = running.get();
    ASSERT_TRUE(run.result.finished) << run.log;
    EXPECT_EQ(run.result.exit_code, 0u) << run.log;
    EXPECT_NE(run.log.find("]: NotifyComplete\n"), std::string::npos) << run.log;
  }
};

// The store's interface library is there; the store program is a stand-in
// that records how it was started.
class FullyInstalledStore : public InstalledStore {
 protected:
  void SetUp() override {
    InstalledStore::SetUp();
    Touch(app_folder_ / L"store_ui_dll.dll");
    fs::copy_file(test_support::ComponentStubFolder() / L"PelloraStore.exe", app_folder_ / L"PelloraStore.exe",
                  fs::copy_options::overwrite_existing);
  }
  fs::path StoreRecord() const { return app_folder_ / L"store_command_line.txt"; }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The status the install-states table keeps for `package`, or "".
std::string InstallState(const std::string& package) {
  MultiInst::Instance().Init(L"Pellora");
  const auto database = OpenInstallStatesDatabase();
  if (!database) return {};
  SQLite::Statement query(*database, "SELECT install_state FROM install_states WHERE package_name=?");
  query.bind(1, package);
  if (!query.executeStep()) return {};
  const auto state = nlohmann::json::parse(query.getColumn(0).getString(), nullptr, false);
  return state.is_object() ? state.value("status", std::string()) : std::string();
}

void ForgetInstallState(const std::string& package) {
  MultiInst::Instance().Init(L"Pellora");
  if (const auto database = OpenInstallStatesDatabase()) {
    SQLite::Statement remove(*database, "DELETE FROM install_states WHERE package_name=?");
    remove.bind(1, package);
    remove.exec();
  }
}

}  // namespace

TEST_F(HalfInstalledStore, TheInstallerSwitchesItToNormalModeAndEndsWithZero) {
  test_support::IpcPeer store;
  e2e::InstallerRun run;
  ASSERT_NO_FATAL_FAILURE(InstallWithTheStoreRunning(store, run));
  EXPECT_EQ(run.log.find("]: switch to normal mode fail\n"), std::string::npos);

  EXPECT_TRUE(fs::is_regular_file(app_folder_ / L"store_ui_dll.dll"));
  EXPECT_TRUE(fs::exists(desktop_ / L"MorvaleKro-畅玩手机软件游戏.lnk"));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, L"Software\\Classes\\.apk", L"", L""), L"Pellora.apk");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallEntryKey, L"DisplayVersion", L""), kVersion);

  const auto message = store.WaitMessage("AppStore", true);
  ASSERT_TRUE(message.has_value());
  const auto packet = nlohmann::json::parse(message->c_str());
  EXPECT_EQ(packet["msg_id"], 10011);
  EXPECT_EQ(packet["data"].dump(), R"({"show_main_window":false,"show_tray":false})");
  EXPECT_TRUE(store.Quit());
}

// Another program of the user prepared the user's folders: the product's
// tables folder in the roaming profile is a link to another account's
// folder, and on the desktop the link's name holds a file of the user's
// while the second name is a link to another account's file. The install
// goes on; nothing behind the links is made, written or replaced.
TEST_F(HalfInstalledStore, LinksPlantedInTheUsersFoldersLeadNowhere) {
  wchar_t roaming[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming)));
  const fs::path db = fs::path(roaming) / L"Morvale" / L"Pellora" / L"db";
  std::error_code ignored;
  if (test_support::IsLink(db)) {
    ASSERT_TRUE(test_support::RemoveLink(db)) << "a link left by an earlier run";
  }
  fs::remove_all(db, ignored);
  fs::create_directories(db.parent_path());
  const fs::path other_account = test_support::MakeLinkTarget();
  ASSERT_TRUE(test_support::MakeFolderLink(db, other_account));
  // The product's own tables folder: the link goes whatever the outcome.
  std::unique_ptr<const fs::path, void (*)(const fs::path*)> unplant(
      &db, [](const fs::path* link) { test_support::RemoveLink(*link); });
  const fs::path notes = other_account / L"notes.txt";
  std::ofstream(notes) << "another account's notes";
  const fs::path users_file = desktop_ / L"MorvaleKro-畅玩手机软件游戏.lnk";
  std::ofstream(users_file) << "the user's own file";
  const fs::path second_name = desktop_ / L"MorvaleKro-畅玩手机软件游戏-手机版.lnk";
  ASSERT_TRUE(test_support::MakeFileLink(second_name, notes));

  test_support::IpcPeer store;
  e2e::InstallerRun run;
  ASSERT_NO_FATAL_FAILURE(InstallWithTheStoreRunning(store, run));
  EXPECT_NE(run.log.find("local table refused, error: 4395"), std::string::npos) << run.log;
  EXPECT_TRUE(store.Quit());

  EXPECT_EQ(test_support::ReadFileBytes(notes), "another account's notes");
  EXPECT_TRUE(test_support::LinkTargetIntact(other_account));
  EXPECT_EQ(std::distance(fs::directory_iterator(other_account), {}), 3) << "no table or event store behind the link";
  EXPECT_EQ(test_support::ReadFileBytes(users_file), "the user's own file");
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const auto ours = ReadLink(second_name);
  CoUninitialize();
  ASSERT_TRUE(ours.has_value()) << "the link took the second name in the desktop itself";
  EXPECT_EQ(fs::path(ours->target), install_root_ / L"Application" / L"PelloraLauncher.exe");
  unplant.reset();
  fs::remove_all(other_account, ignored);
}

// The user's settings name a desktop that does not exist, and the store's
// backup in the roaming folder is a link to another account's image. The
// elevated run makes no desktop (the link is skipped with a log line, the
// start menu's still made) and reads nothing through the link: the store's
// library is made empty, as without a backup.
TEST_F(HalfInstalledStore, NoDesktopIsMadeWhereTheSettingsPointAndNoLinkedBackupIsRead) {
  const fs::path missing_desktop = desktop_ / L"not made" / L"Desktop";
  const ShellFolderRedirect desktop_redirect{HKEY_CURRENT_USER, L"Desktop", missing_desktop};
  wchar_t roaming[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming)));
  const fs::path backup = fs::path(roaming) / L"Morvale" / L"Pellora" / L"pellora.bak";
  std::error_code ignored;
  fs::remove(backup, ignored);
  fs::create_directories(backup.parent_path());
  const fs::path other_account = test_support::MakeTempFolder(L"other-account");
  const fs::path image = other_account / L"their.dll";
  fs::copy_file(test_support::ComponentStubFolder() / L"PelloraStore.exe", image);
  const std::string image_bytes = test_support::ReadFileBytes(image);
  ASSERT_TRUE(test_support::MakeFileLink(backup, image));
  // The link goes as itself whatever the outcome.
  std::unique_ptr<const fs::path, void (*)(const fs::path*)> unplant(
      &backup, [](const fs::path* link) { test_support::RemoveLink(*link); });

  test_support::IpcPeer store;
  e2e::InstallerRun run;
  ASSERT_NO_FATAL_FAILURE(InstallWithTheStoreRunning(store, run));
  EXPECT_TRUE(store.Quit());

  EXPECT_FALSE(fs::exists(missing_desktop.parent_path())) << "no desktop made";
  EXPECT_NE(run.log.find("]: link skipped, the folder does not exist: " + WideToUtf8(missing_desktop.wstring()) + "\n"),
            std::string::npos)
      << run.log;
  EXPECT_TRUE(fs::exists(start_menu_ / L"MorvaleKro-畅玩手机软件游戏.lnk"));
  EXPECT_EQ(RegReadQword(HKEY_CURRENT_USER, RegView::k64, std::wstring(kProductKey) + L"\\Mark",
                         L"pckro.sdk.desktop_link.mark", 0),
            0)
      << "a later run makes the desktop link once there is a desktop";

  ASSERT_TRUE(fs::is_regular_file(app_folder_ / L"store_ui_dll.dll"));
  EXPECT_EQ(fs::file_size(app_folder_ / L"store_ui_dll.dll"), 0u) << "nothing read through the link";
  EXPECT_NE(run.log.find("]: store ui dll created empty: "), std::string::npos) << run.log;
  EXPECT_EQ(test_support::ReadFileBytes(image), image_bytes);
  unplant.reset();
  fs::remove_all(other_account, ignored);
}

TEST_F(HalfInstalledStore, WhenOnlyTheEngineIsTargetedNoJobRuns) {
  auto running = std::async(std::launch::async, [] {
    return e2e::RunInstaller(e2e::BuiltInstaller(),
                             L"--mode=2 --disable-self-update=1 --from-source \"{\\\"ctrl_code\\\":2}\"");
  });
  // A half-installed product always gets the window: the user closes it and
  // confirms the quit box.
  const HWND window = e2e::WaitForShownWindow(L"pellora_install");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(e2e::ClickAt(window, e2e::kCloseButton.x, e2e::kCloseButton.y));
  const HWND box = e2e::WaitForShownWindow(L"pellora_install_messagebox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(e2e::ClickAt(box, e2e::kBoxConfirmBesideCancel.x, e2e::kBoxConfirmBesideCancel.y));
  const e2e::InstallerRun run = running.get();
  const std::string& log = run.log;
  ASSERT_TRUE(run.result.finished) << log;
  EXPECT_EQ(run.result.exit_code, 0u) << log;
  EXPECT_NE(log.find("[WinMain]: alreay install engine. target is engine. no actual install\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("NotifyComplete"), std::string::npos) << "no job ran";
  EXPECT_FALSE(fs::exists(app_folder_ / L"store_ui_dll.dll"));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallEntryKey, L"DisplayVersion", L"absent"),
            L"absent");
  EXPECT_TRUE(fs::is_empty(desktop_));
}

TEST_F(FullyInstalledStore, ASilentRunOnlyHandsOverToTheStore) {
  const e2e::InstallerRun run =
      e2e::RunInstaller(e2e::BuiltInstaller(), L"--mode=2 --disable-self-update=1 --pullup-type=3");
  const std::string& log = run.log;
  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 0u) << log;
  EXPECT_NE(log.find("[WinMain]: already install fully kro. no actual install\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("no window available"), std::string::npos) << "the silent front-end runs";
  EXPECT_EQ(log.find("NotifyComplete"), std::string::npos) << "no job ran";
  EXPECT_EQ(log.find("request compinfo"), std::string::npos);
  EXPECT_EQ(Count(log, R"([report] common_action {)"), 2u) << log;
  EXPECT_EQ(Count(log, R"("state":"start")"), 1u);
  EXPECT_EQ(Count(log, R"("state":"complete")"), 1u);
  EXPECT_EQ(Count(log, R"([report] installer_launch_store {)"), 1u);
  EXPECT_EQ(Count(log, R"([report] dt_error {)"), 0u);

  // The store is started without its window (pull-up type 3).
  std::vector<std::string> lines;
  for (int i = 0; i < 200 && lines.empty(); ++i) {
    lines = test_support::RecordedLines(StoreRecord());
    if (lines.empty()) Sleep(50);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"(--pseudo-protocol "pellora://client/windowActive?)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"(--silent "")"), std::string::npos) << lines[0];
  EXPECT_TRUE(fs::is_empty(desktop_)) << "no links";
  EXPECT_TRUE(fs::is_empty(start_menu_));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallEntryKey, L"DisplayVersion", L"absent"),
            L"absent");
}

// An install killed right after its last setup: the store's version and
// programs are in place, and its record says every setup completed, that
// the user declined the desktop link in the window and wanted the
// start-menu link. The next run, silent and with the desktop link on by
// default, continues that install: it sets nothing up again, asks for no
// component list, and does every step an uninterrupted install does after
// the setups (the values, the uninstall entry and protocol, the auto-start
// switches, the OEM mark, the installed state, the links as the killed run
// chose them), then forgets the record; the run after it finds nothing left
// to do.
TEST_F(FullyInstalledStore, ARunKilledAfterItsLastSetupIsCompletedWithItsOwnChoices) {
  const std::string app_id = "com.test.killed.after.setups." + std::to_string(GetCurrentProcessId());
  const nlohmann::json record = {{"form", 2},
                                 {"main_version", WideToUtf8(kVersion)},
                                 {"experiment_id", "exp-7"},
                                 {"client_type", 1},
                                 {"engine_only", false},
                                 {"auto_start", false},
                                 {"install_dir", WideToUtf8(install_root_.wstring())},
                                 {"data_dir", WideToUtf8((install_root_ / L"data").wstring())},
                                 {"create_desktop_link", false},
                                 {"create_start_menu_link", true},
                                 {"desktop_link_toggled", true},
                                 {"components",
                                  {{{"name", "PelloraClient"},
                                    {"type", 1},
                                    {"size", 1024},
                                    {"url", "https://127.0.0.1:9/PelloraClient.7z"},
                                    {"md5", "0123456789abcdef0123456789abcdef"},
                                    {"version", WideToUtf8(kVersion)}}}},
                                 {"list_from_cache", false},
                                 {"setups_completed", 1}};
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"PendingInstallSteps", Utf8ToWide(record.dump()));
  RegDeleteValues(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, {L"Version"});
  const std::wstring settings_key = std::wstring(kProductKey) + L"\\Settings\\PelloraStore";
  const std::wstring options = L"--mode=2 --disable-self-update=1 --pullup-type=3 --app-id=" + Utf8ToWide(app_id);

  const e2e::InstallerRun run = e2e::RunInstaller(e2e::BuiltInstaller(), options);
  const std::string& log = run.log;
  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 0u) << log;
  EXPECT_NE(log.find("]: the last install ended before its last step; 1 of 1 setups completed, the rest follow\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("request compinfo fail"), std::string::npos) << "the recorded list is installed";
  EXPECT_EQ(log.find("start install PelloraClient"), std::string::npos) << "nothing is set up again";
  EXPECT_NE(log.find("]: NotifyInstallEnd\n"), std::string::npos) << log;
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"Version", L""), kVersion);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"ExperimentId", L""), L"exp-7");
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"ClientType", -1), 1);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"InstallPath", L""), install_root_.wstring());
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"OemCounter", 0) & 1, 1)
      << "the OEM source of this installer is marked";
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallEntryKey, L"DisplayVersion", L""), kVersion);
  EXPECT_NE(RegReadString(HKEY_CLASSES_ROOT, RegView::k64, L"Pellora", L"URL Protocol", L"absent"), L"absent");
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, settings_key, L"PelloraAutoStartSwitch", -1), 0);
  EXPECT_EQ(InstallState(app_id), "Installed");
  EXPECT_TRUE(fs::is_empty(desktop_)) << "the desktop link the user declined stays away";
  EXPECT_EQ(RegReadQword(HKEY_CURRENT_USER, RegView::k64, std::wstring(kProductKey) + L"\\Mark",
                         L"pckro.sdk.desktop_link.mark", 0),
            1)
      << "and later runs do not make it either";
  EXPECT_TRUE(fs::exists(start_menu_ / L"MorvaleKro-畅玩手机软件游戏.lnk"));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"PendingInstallSteps", L"absent"), L"absent");

  const e2e::InstallerRun again = e2e::RunInstaller(e2e::BuiltInstaller(), options);
  ASSERT_TRUE(again.result.finished);
  EXPECT_EQ(again.result.exit_code, 0u) << again.log;
  EXPECT_EQ(again.log.find("before its last step"), std::string::npos) << again.log;
  EXPECT_NE(again.log.find("[WinMain]: already install fully kro. no actual install\n"), std::string::npos);
  ForgetInstallState(app_id);
}
