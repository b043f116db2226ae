// Runs the built installer on a machine where the store is installed but not
// fully (the product's real key, versions recorded, the store's programs
// present, its interface library missing): the installer chooses the switch
// to normal mode, repairs the store and ends with 0. The IPC peer plays the
// store; the shell folders point at folders of the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "installer_run.h"
#include "ipc_peer.h"
#include "process_runner.h"
#include "registry.h"
#include "shell_test_support.h"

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
    RegDeleteKeyRecursive(root, kProductKey);
    RegDeleteKeyRecursive(root, L"Software\\Classes\\Pellora");
  }
  RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, kUninstallEntryKey);
  DeleteApkKeys();
}

class HalfInstalledStore : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteProductKeys();
    RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, L"InstallPath", install_root_.wstring());
    RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, L"PelloraData", (install_root_ / L"data").wstring());
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegWriteString(root, kProductKey, L"Version", kVersion);
      RegWriteString(root, kEngineKey, L"Version", kVersion);
    }
    RegWriteQword(HKEY_CURRENT_USER, kProductKey, L"ClientType", 0);
    Touch(app_folder_ / L"PelloraStore.exe");
    Touch(app_folder_ / L"Pellora.exe");
    Touch(install_root_ / L"Application" / L"PelloraLauncher.exe");
  }
  void TearDown() override { DeleteProductKeys(); }

  fs::path install_root_ = test_support::MakeTempFolder(L"half-installed");
  fs::path app_folder_ = install_root_ / L"Application" / kVersion;
  fs::path desktop_ = test_support::MakeTempFolder(L"desktop");
  fs::path start_menu_ = test_support::MakeTempFolder(L"start-menu");
  ShellFolderRedirect desktop_redirect_{HKEY_CURRENT_USER, L"Desktop", desktop_};
  ShellFolderRedirect start_menu_redirect_{HKEY_LOCAL_MACHINE, L"Common Programs", start_menu_};
};

}  // namespace

TEST_F(HalfInstalledStore, TheInstallerSwitchesItToNormalModeAndEndsWithZero) {
  test_support::IpcPeer store;
  ASSERT_TRUE(store.Start());
  ASSERT_TRUE(store.Run("hold-inited 10001 global"));
  ASSERT_TRUE(store.Run("listen AppStore global"));

  const e2e::InstallerRun run = e2e::RunInstaller(e2e::BuiltInstaller(), L"--disable-self-update=1 --pullup-type=3");
  const std::string& log = run.log;
  const auto& result = run.result;
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u) << log;
  EXPECT_NE(log.find("]: NotifyComplete\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("]: switch to normal mode fail\n"), std::string::npos);

  EXPECT_TRUE(fs::is_regular_file(app_folder_ / L"store_ui_dll.dll"));
  EXPECT_TRUE(fs::exists(desktop_ / L"MorvaleKro-畅玩手机软件游戏.lnk"));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Software\\Classes\\.apk", L"", L""), L"Pellora.apk");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kUninstallEntryKey, L"DisplayVersion", L""), kVersion);

  const auto message = store.WaitMessage("AppStore", true);
  ASSERT_TRUE(message.has_value());
  const auto packet = nlohmann::json::parse(message->c_str());
  EXPECT_EQ(packet["msg_id"], 10011);
  EXPECT_EQ(packet["data"].dump(), R"({"show_main_window":false,"show_tray":false})");
  EXPECT_TRUE(store.Quit());
}
