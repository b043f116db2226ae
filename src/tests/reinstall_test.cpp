// The switch of a half-installed store back to normal mode, run as a job on a
// product of the test's own that is installed but not fully: versions
// recorded, the store's programs present, its interface library missing.
// The independent IPC peer plays the store (and, where said, the AI
// assistant); the shell folders point at folders of the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/com_apartment.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_client.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "src/impl/reinstall.h"
#include "src/impl/store_ui_dll.h"
#include "src/tests/job_test_support.h"
#include "src/tests/shell_test_support.h"
#include "tests/support/folder_link.h"
#include "tests/support/ipc_peer.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"
#include "tests/support/user_work_record.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr wchar_t kVersion[] = L"3.0.95.0";
constexpr wchar_t kUninstallEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pellora";
constexpr wchar_t kUrlProtocolKey[] = L"Software\\Classes\\Pellora";
const std::wstring kLinkName = L"MorvaleKro-畅玩手机软件游戏.lnk";

void Touch(const fs::path& file, const std::string& text = "stub") {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::vector<int32_t> States(const std::vector<InstallEvent>& events) {
  std::vector<int32_t> states;
  for (const auto& event : events) states.push_back(event.state);
  return states;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class ReinstallTest : public ::testing::Test {
 protected:
  // The test reads the links the job made: its thread needs an apartment of
  // its own, since the job leaves the one it entered.
  const ComApartment apartment_{ComApartment::kSingleThreaded};

  void SetUp() override {
    const MultiInst& settings = MultiInst::Instance();
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegWriteString(root, RegView::k64, settings.GetRegKey(ProductType::kMainProduct), L"Version", kVersion);
      RegWriteString(root, RegView::k64, settings.GetRegKey(ProductType::kApplication), L"Version", kVersion);
    }
    RegWriteQword(HKEY_CURRENT_USER, RegView::k64, settings.GetRegKey(ProductType::kMainProduct), L"ClientType", 0);
    app_folder_ = settings.GetProductDir(ProductType::kApplication, true);
    Touch(app_folder_ / L"PelloraStore.exe");
    Touch(app_folder_ / L"Pellora.exe");
    launcher_ = fs::path(settings.GetProductInstallDir(ProductType::kApplication, true)) / L"PelloraLauncher.exe";
    Touch(launcher_);
    DeleteSharedKeys();

    InstallConfig& config = GConfig->install_config;
    config.pellora_main_version = "3.0.95.0";
    config.create_desktop_link = 1;
    config.create_start_menu_link = 1;
    config.pullup_type = 1;
    GConfig->exit_code.Set(kInstSuccess);

    ipc::IpcClient::Instance().Init(ipc::ClientType::kInstaller);
    ASSERT_TRUE(peer_.Start());
    ASSERT_TRUE(peer_.Run("hold-inited 10001 global"));
    ASSERT_TRUE(peer_.Run("listen AppStore global"));
  }

  void TearDown() override {
    EXPECT_TRUE(peer_.Quit());
    ipc::IpcClient::Instance().Uninit();
    DeleteSharedKeys();
    GConfig->exit_code.Set(kInstSuccess);
  }

  static void DeleteSharedKeys() {
    DeleteApkKeys();
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallEntryKey);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
      RegDeleteKeyRecursive(root, RegView::k64, kUrlProtocolKey);
  }

  fs::path Library() const { return app_folder_ / L"store_ui_dll.dll"; }

  // Runs a fresh job to its end on this thread.
  int32_t RunJob() {
    front_end_ = std::make_shared<RecordingFrontEnd>();
    job_ = std::make_shared<Reinstall>(front_end_);
    return job_->Main();
  }

  // The next message on the store's channel, as a packet.
  std::optional<json> NextStoreMessage() {
    const auto bytes = peer_.WaitMessage("AppStore", true);
    if (!bytes || bytes->empty()) return std::nullopt;
    return json::parse(bytes->c_str());
  }

  test_support::TestProduct product_;
  fs::path desktop_ = test_support::MakeTempFolder(L"desktop");
  fs::path start_menu_ = test_support::MakeTempFolder(L"start-menu");
  ShellFolderRedirect desktop_redirect_{HKEY_CURRENT_USER, L"Desktop", desktop_};
  ShellFolderRedirect start_menu_redirect_{HKEY_LOCAL_MACHINE, L"Common Programs", start_menu_};
  fs::path app_folder_;
  fs::path launcher_;
  test_support::IpcPeer peer_;
  std::shared_ptr<RecordingFrontEnd> front_end_;
  std::shared_ptr<Reinstall> job_;
};

}  // namespace

TEST_F(ReinstallTest, AHalfInstalledStoreIsSwitchedToNormalModeWithoutABackup) {
  test_support::LogCapture capture;
  ASSERT_TRUE(IsInstalledButNotFully());

  // No AI assistant runs: its query fails and the switch still succeeds.
  EXPECT_EQ(RunJob(), kInstSuccess);
  EXPECT_EQ(GConfig->exit_code.Get(), kInstSuccess);
  EXPECT_EQ(States(front_end_->events()), (std::vector<int32_t>{1, 5, 7, 8}));

  ASSERT_TRUE(fs::is_regular_file(Library())) << "an empty library stands in for the missing backup";
  EXPECT_EQ(fs::file_size(Library()), 0u);

  const auto desktop_link = ReadLink(desktop_ / kLinkName);
  ASSERT_TRUE(desktop_link.has_value());
  EXPECT_EQ(fs::path(desktop_link->target), launcher_);
  EXPECT_TRUE(ReadLink(start_menu_ / kLinkName).has_value());

  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, L"Software\\Classes\\.apk", L"", L""), L"Pellora.apk");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, L"Software\\Classes\\.apk", L"", L""), L"Pellora.apk");

  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallEntryKey, L"DisplayVersion", L""), kVersion);
  EXPECT_EQ(
      RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallEntryKey, L"UninstallString", L""),
      L"\"" + (launcher_.parent_path() / L"Uninstall.exe").wstring() + L"\" --oem-uninstall=0 --uninstall-entry=2");

  const auto message = NextStoreMessage();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ((*message)["msg_id"], 10011);
  EXPECT_EQ((*message)["from"], 10008);
  EXPECT_EQ((*message)["to"], 10001);
  EXPECT_EQ((*message)["handle_self_ipc"], true);
  EXPECT_EQ((*message)["data"].dump(), R"({"show_main_window":true,"show_tray":true})");

  // The half-installed product keeps its settings.
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"Version", L""), kVersion);

  const std::string log = capture.StopAndRead();
  EXPECT_EQ(Count(log, "]: store ui dll backup not readable: "), 3u) << log;
  EXPECT_EQ(Count(log, "]: store ui dll created empty: "), 1u);
}

TEST_F(ReinstallTest, TheStoreIsToldHowToShowItselfForEachPullupType) {
  test_support::LogCapture capture;
  // A backup that is an x64 image: this test program.
  const std::string image = test_support::ReadFileBytes(test_support::ExeFolder() / L"reinstall_test.exe");
  Touch(store_ui::support::GetStoreUiDllBackupPath(), image);
  // The AI assistant runs here and answers; its query carries no request.
  ASSERT_TRUE(peer_.Run("hold-inited 10015 global"));
  ASSERT_TRUE(peer_.Run("listen kAiAssistant global"));
  ASSERT_TRUE(peer_.Run("reply-to-queries kAiAssistant global 70001 null"));

  struct Case {
    std::optional<int32_t> pullup_type;
    const char* body;
  };
  const Case cases[] = {
      {1, R"({"show_main_window":true,"show_tray":true})"},
      {3, R"({"show_main_window":false,"show_tray":false})"},
      {0, R"({"show_main_window":false,"show_tray":true})"},
      {2, R"({"show_main_window":false,"show_tray":true})"},
  };
  for (const auto& c : cases) {
    GConfig->install_config.pullup_type = c.pullup_type;
    fs::remove(Library());
    EXPECT_EQ(RunJob(), kInstSuccess);
    EXPECT_EQ(test_support::ReadFileBytes(Library()), image) << "the backup is copied as it is";
    const auto message = NextStoreMessage();
    ASSERT_TRUE(message.has_value()) << *c.pullup_type;
    EXPECT_EQ((*message)["data"].dump(), c.body) << *c.pullup_type;

    const auto query_bytes = peer_.WaitMessage("kAiAssistant", true);
    ASSERT_TRUE(query_bytes.has_value());
    const json query = json::parse(query_bytes->c_str());
    EXPECT_EQ(query["data"].dump(), R"({"data":null,"query_id":70001})");
    EXPECT_TRUE(peer_.WaitLine("replied 70001 ").has_value());
  }
  const std::string log = capture.StopAndRead();
  EXPECT_EQ(Count(log, "]: store ui dll restored from " + WideToUtf8(store_ui::support::GetStoreUiDllBackupPath())),
            4u)
      << log;
  EXPECT_EQ(Count(log, " bytes, md5 "), 4u);
}

TEST_F(ReinstallTest, ABackupThatIsNotAnX64ImageIsNotCopied) {
  test_support::LogCapture capture;
  Touch(store_ui::support::GetStoreUiDllBackupPath(), "MZ but nothing an x64 program could load");
  EXPECT_EQ(RunJob(), kInstSuccess);
  EXPECT_EQ(fs::file_size(Library()), 0u);
  const std::string log = capture.StopAndRead();
  EXPECT_EQ(Count(log, "]: store ui dll backup is not an x64 image, not copied: "), 3u) << log;
  EXPECT_EQ(Count(log, "]: store ui dll restored from "), 0u);
}

// The backup lies in the user's roaming folder, where the user can put a
// link or a second name of another account's file in its place, or make
// the product's folder itself a link: none of them is read (the victim is an
// image the check would pass), and the backup is read with the user's
// rights, so a link no check saw would lead only where the user could read.
TEST_F(ReinstallTest, ABackupBehindALinkOrWithASecondNameIsNotRead) {
  test_support::LogCapture capture;
  const std::string image = test_support::ReadFileBytes(test_support::ExeFolder() / L"reinstall_test.exe");
  const fs::path backup = store_ui::support::GetStoreUiDllBackupPath();
  const fs::path product_folder = backup.parent_path();
  enum class Plant { kFileLink, kSecondName, kLinkedProductFolder };
  const struct {
    const char* label;
    Plant plant;
  } cases[] = {
      {"a link at the backup's name", Plant::kFileLink},
      {"a second name of another file", Plant::kSecondName},
      {"the product's folder a link", Plant::kLinkedProductFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path elsewhere = test_support::MakeTempFolder(L"backup-elsewhere");
    const fs::path victim = elsewhere / L"pellora.bak";
    Touch(victim, image);
    std::error_code ignored;
    fs::remove_all(product_folder, ignored);
    fs::create_directories(product_folder.parent_path());
    switch (c.plant) {
      case Plant::kFileLink:
        fs::create_directories(product_folder);
        ASSERT_TRUE(test_support::MakeFileLink(backup, victim));
        break;
      case Plant::kSecondName:
        fs::create_directories(product_folder);
        ASSERT_TRUE(CreateHardLinkW(backup.c_str(), victim.c_str(), nullptr));
        break;
      case Plant::kLinkedProductFolder: ASSERT_TRUE(test_support::MakeFolderLink(product_folder, elsewhere)); break;
    }
    const test_support::UserWorkRecord record;
    fs::remove(Library());

    EXPECT_EQ(RunJob(), kInstSuccess);

    EXPECT_EQ(fs::file_size(Library()), 0u) << "an empty library, as without a backup";
    EXPECT_EQ(test_support::ReadFileBytes(victim), image);
    EXPECT_EQ(record.Count("store ui dll backup"), 3u);
    EXPECT_TRUE(record.AllAsUser("store ui dll backup"));
    // Links go as themselves (Wine would remove what a link names).
    if (c.plant == Plant::kFileLink) {
      EXPECT_TRUE(test_support::RemoveLink(backup));
    }
    if (c.plant == Plant::kLinkedProductFolder) {
      EXPECT_TRUE(test_support::RemoveLink(product_folder));
    }
    fs::remove_all(product_folder, ignored);
    fs::remove_all(elsewhere, ignored);
  }
  const std::string log = capture.StopAndRead();
  EXPECT_EQ(Count(log, "]: store ui dll backup not readable: "), 9u) << log;
  EXPECT_EQ(Count(log, "]: store ui dll restored from "), 0u);
}

TEST_F(ReinstallTest, ASwitchThatCannotMakeTheLibraryFailsWithCodeFourAndRegistersNothing) {
  ASSERT_TRUE(IsInstalledButNotFully());
  // A folder holds the library's name: it can be neither copied to nor opened.
  fs::create_directories(Library());

  EXPECT_EQ(RunJob(), kInstRegistryWriteFailed);
  EXPECT_EQ(GConfig->exit_code.Get(), kInstRegistryWriteFailed);
  EXPECT_EQ(job_->lifecycle_state(), kEventError);
  EXPECT_EQ(States(front_end_->events()), (std::vector<int32_t>{1, 5, 100}));

  EXPECT_FALSE(fs::exists(desktop_ / kLinkName));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, L"Software\\Classes\\.apk", L"", L"<missing>"),
            L"<missing>");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallEntryKey, L"DisplayVersion", L"<missing>"),
            L"<missing>");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"Version", L""), kVersion)
      << "the product key of a half-installed store is kept";
}
