/*
 * Tests the saving, reading and removal of the continue-install task file under the data folder,
 * the logon Run value that starts the launcher, and the report events each step sends. The fixture
 * replaces the admin-only folder check with a test of its own, removes the Run value before and
 * after each test, and captures reports in order so that tests can index them. The later tests
 * point the task folder, the task file or the data folder itself at another folder through links,
 * or plant a foreign-marked folder. They then check that the other folder's bytes are unchanged
 * and that a planted task is never read.
 */
#include "src/tool/auto_continue_install.h"

#include <fstream>
#include <vector>

#include "common/report/reporter.h"
#include "foundation/places/admin_only_folder.h"
#include "foundation/places/held_folder.h"
#include "src/tests/product_registry_fixture.h"
#include "tests/support/folder_link.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// A folder holding this file reads as one that others could change.
constexpr wchar_t kForeignMark[] = L"foreign.mark";
// A valid task whose exact bytes serve as the victim's content, so VictimIntact can compare the
// file byte for byte after each attack.
constexpr char kVictimTask[] = R"({"count":1,"installer_param":"{\"app_id\":\"com.victim\"}","display_name":"","timestamp":0})";

struct Reported {
  std::string event;
  pellora_report::ReportParams params;
};

class AutoContinueInstall : public ProductRegistryTest {
 protected:
  void SetUp() override {
    ProductRegistryTest::SetUp();
    // Folders the installer made read as administrators' as on Windows (Wine
    // reads every owner as the user); a marked one as the user's.
    SetAdminOnlyFormCheckForTesting([](HANDLE folder) {
      // A folder counts as administrators-only unless kForeignMark exists directly inside it;
      // FinalPathOf turns the held handle into its path for the lookup.
      return GetFileAttributesW((FinalPathOf(folder) + L"\\" + kForeignMark).c_str()) == INVALID_FILE_ATTRIBUTES;
    });
    RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, kRunKey, {L"PelloraInstaller"});
    // Every event is appended in arrival order, so reports[0] is the first event of a test and
    // reports.back() the latest.
    pellora_report::Reporter::Instance().SetSinkForTesting(
        [this](const std::string& event, const pellora_report::ReportParams& params) {
          reports.push_back({event, params});
        });
  }
  void TearDown() override {
    // The sink is cleared before the fixture is destroyed, so no later event is pushed into this
    // object's freed vector.
    pellora_report::Reporter::Instance().SetSinkForTesting({});
    SetAdminOnlyFormCheckForTesting(nullptr);
    RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, kRunKey, {L"PelloraInstaller"});
    ProductRegistryTest::TearDown();
  }
  std::filesystem::path TaskFile() const { return data_folder() / L"continue_install_task" / L"task.json"; }
  // Writes raw bytes straight to the task path, bypassing SaveContinueInstallTaskInfo, so tests
  // can plant text that the saver would never produce.
  void WriteTask(const std::string& text) {
    std::filesystem::create_directories(TaskFile().parent_path());
    std::ofstream(TaskFile(), std::ios::binary) << text;
  }

  // Another account's folder with a task of its own.
  static std::filesystem::path VictimFolder() {
    // The link target gets its own task.json, so a read through a link would come back as
    // com.victim and a write would change these bytes.
    const std::filesystem::path victim = test_support::MakeLinkTarget();
    std::ofstream(victim / L"task.json", std::ios::binary) << kVictimTask;
    return victim;
  }
  static bool VictimIntact(const std::filesystem::path& victim) {
    return test_support::LinkTargetIntact(victim) && test_support::ReadFileBytes(victim / L"task.json") == kVictimTask;
  }

  std::vector<Reported> reports;
};

}  // namespace

TEST_F(AutoContinueInstall, SavedTaskReadsBackAndIsCompactJson) {
  ASSERT_TRUE(SaveContinueInstallTaskInfo({1, R"({"app_id":"com.x"})", "", 0}));
  // The stored keys come out in alphabetical order (display_name before installer_param) with no
  // spaces, whatever order the struct's fields have.
  EXPECT_EQ(test_support::ReadFileBytes(TaskFile()),
            R"({"count":1,"display_name":"","installer_param":"{\"app_id\":\"com.x\"}","timestamp":0})");
  const auto task = TryGetContinueInstallTaskInfo();
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(task->count, 1);
  EXPECT_EQ(task->installer_param, R"({"app_id":"com.x"})");
  // Two events: the save (action 2, result 1, pkgname taken from installer_param's app_id), then
  // the read (action 3).
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].params.at("action"), "2");
  EXPECT_EQ(reports[0].params.at("result"), "1");
  EXPECT_EQ(reports[0].params.at("pkgname"), "com.x");
  EXPECT_EQ(reports[1].params.at("action"), "3");
}

TEST_F(AutoContinueInstall, CountLimitAndMissingDataFolder) {
  // A count of 3 is refused: no file is written, yet one report is still sent, carrying result 1
  // and count 3.
  EXPECT_FALSE(SaveContinueInstallTaskInfo({3, "{}", "", 0}));
  EXPECT_FALSE(std::filesystem::exists(TaskFile()));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].params.at("result"), "1");
  EXPECT_EQ(reports[0].params.at("count"), "3");

  // A data folder on a drive that does not exist can be neither found nor made.
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().product_key(), L"PelloraData",
                 L"Q:\\PelloraData");
  EXPECT_FALSE(SaveContinueInstallTaskInfo({1, "{}", "", 0}));
  EXPECT_EQ(reports.back().params.at("result"), "2");
  EXPECT_FALSE(std::filesystem::exists(L"Q:\\PelloraData"));
}

TEST_F(AutoContinueInstall, TextThatIsNotUtf8IsNotSavedAndThrowsNothing) {
  // A good task is saved first so that each failed save below can be checked against these earlier
  // bytes.
  ASSERT_TRUE(SaveContinueInstallTaskInfo({1, "{}", "", 0}));
  const std::string earlier = test_support::ReadFileBytes(TaskFile());
  for (const ContinueInstallTaskInfo& task :
       {ContinueInstallTaskInfo{1, "{\"app_id\":\"\xff\"}", "", 0}, ContinueInstallTaskInfo{1, "{}", "\xc3", 0}}) {
    // Starts as true so that an exception that skips the assignment still fails the EXPECT_FALSE
    // below.
    bool saved = true;
    EXPECT_NO_THROW(saved = SaveContinueInstallTaskInfo(task));
    EXPECT_FALSE(saved);
    EXPECT_EQ(test_support::ReadFileBytes(TaskFile()), earlier) << "the earlier task stays";
  }
}

TEST_F(AutoContinueInstall, ReadingRequiresEveryMember) {
  struct Case {
    const char* text;
    bool readable;
    int32_t count;
  };
  // Readable cases: a boolean count is read as 1, 2.9 is cut to 2, and a false timestamp is
  // accepted. A missing timestamp, a string count, 2^32+1, 1e10, a negative timestamp and non-JSON
  // text all read as nothing.
  const Case cases[] = {
      {R"({"count":1,"installer_param":"{}","display_name":"","timestamp":0})", true, 1},
      {R"({"count":true,"installer_param":"{}","display_name":"","timestamp":0})", true, 1},
      {R"({"count":2.9,"installer_param":"{}","display_name":"","timestamp":false})", true, 2},
      {R"({"count":1,"installer_param":"{}","display_name":""})", false, 0},
      {R"({"count":"1","installer_param":"{}","display_name":"","timestamp":0})", false, 0},
      // Numbers the fields cannot hold: no wrap-around to a small count.
      {R"({"count":4294967297,"installer_param":"{}","display_name":"","timestamp":0})", false, 0},
      {R"({"count":1e10,"installer_param":"{}","display_name":"","timestamp":0})", false, 0},
      {R"({"count":1,"installer_param":"{}","display_name":"","timestamp":-1})", false, 0},
      {R"(not json)", false, 0},
  };
  for (const auto& c : cases) {
    // Each case overwrites the file left by the previous case, since the reader never removes it.
    WriteTask(c.text);
    const auto task = TryGetContinueInstallTaskInfo();
    EXPECT_EQ(task.has_value(), c.readable) << c.text;
    if (task) {
      EXPECT_EQ(task->count, c.count) << c.text;
    }
    EXPECT_TRUE(std::filesystem::exists(TaskFile())) << "the reader never deletes the file";
  }
}

TEST_F(AutoContinueInstall, RunValueStartsTheLauncherAndRemovalClearsBoth) {
  ASSERT_TRUE(SetInstallerAutoStart());
  const std::wstring command = RegReadString(HKEY_CURRENT_USER, RegView::k64, kRunKey, L"PelloraInstaller", L"");
  const std::wstring launcher =
      MultiInst::Instance().GetProductInstallDir(ProductType::kApplication, false) + L"\\PelloraLauncher.exe";
  // The command quotes the launcher's full path in the application install folder, passes
  // --auto-continue-install 1, --from 9 and the launch process name, and ends with a trailing
  // space.
  EXPECT_EQ(command, L"\"" + launcher +
                         L"\" --auto-continue-install \"1\" --from \"9\" --launch-proc-name \"PelloraInstaller.exe\" ");

  // Text that is not JSON can still be saved; the later removal then reports an empty pkgname
  // because no app_id can be taken from it.
  ASSERT_TRUE(SaveContinueInstallTaskInfo({1, "not json", "", 0}));
  // One removal deletes both the task file and the Run value, and sends action 1 with result 0.
  RemoveContinueInstallTask("not json", 1, 1);
  EXPECT_FALSE(std::filesystem::exists(TaskFile()));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, kRunKey, L"PelloraInstaller", L"absent"), L"absent");
  EXPECT_EQ(reports.back().params.at("action"), "1");
  EXPECT_EQ(reports.back().params.at("result"), "0");
  EXPECT_EQ(reports.back().params.at("pkgname"), "");
  EXPECT_EQ(reports.back().params.at("extra_code"), "1");

  // The file is already gone, but result 0 is still reported.
  RemoveContinueInstallTask("{}", 0, 0);  // nothing saved: still reported with result 0
  EXPECT_EQ(reports.back().params.at("result"), "0");
}

// The task folder at the data folder (which every user may change) made a
// link to another account's folder: that account's task is neither taken as
// this run's configuration, nor overwritten, nor deleted.
TEST_F(AutoContinueInstall, ATaskFolderThatIsALinkIsNeitherReadWrittenNorDeleted) {
  const std::filesystem::path victim = VictimFolder();
  // The task folder's path becomes a folder link to the victim, so every file operation that
  // follows it would land in the victim's folder.
  ASSERT_TRUE(test_support::MakeFolderLink(data_folder() / L"continue_install_task", victim));

  EXPECT_FALSE(TryGetContinueInstallTaskInfo().has_value());
  EXPECT_FALSE(SaveContinueInstallTaskInfo({1, R"({"app_id":"com.x"})", "", 0}));
  // The save reports result 0 here, unlike the result 1 of a normal save.
  EXPECT_EQ(reports.back().params.at("result"), "0") << "the folder could not be had";
  RemoveContinueInstallTask("{}", 1, 1);
  // A result other than 0 shows that the removal did not delete the file seen through the link.
  EXPECT_NE(reports.back().params.at("result"), "0") << "nothing was deleted";

  EXPECT_TRUE(VictimIntact(victim));
  EXPECT_TRUE(test_support::RemovedAsALink(data_folder() / L"continue_install_task"));
}

// "task.json" made a second name (a link) of another account's file.
TEST_F(AutoContinueInstall, ATaskFileThatIsALinkIsNeitherReadWrittenNorDeleted) {
  ASSERT_TRUE(SaveContinueInstallTaskInfo({1, "{}", "", 0}));
  const std::filesystem::path victim = VictimFolder();
  std::filesystem::remove(TaskFile());
  ASSERT_TRUE(test_support::MakeFileLink(TaskFile(), victim / L"task.json"));

  EXPECT_FALSE(TryGetContinueInstallTaskInfo().has_value());
  // The results of the save and the removal are not checked; the test only requires that the
  // victim's file is unchanged.
  SaveContinueInstallTaskInfo({1, R"({"app_id":"com.x"})", "", 0});
  RemoveContinueInstallTask("{}", 1, 1);

  EXPECT_TRUE(VictimIntact(victim));
}

// The data folder itself a link: nothing below it is used.
TEST_F(AutoContinueInstall, ADataFolderThatIsALinkIsRefused) {
  const std::filesystem::path victim = test_support::MakeLinkTarget();
  std::filesystem::create_directories(victim / L"continue_install_task");
  std::ofstream(victim / L"continue_install_task" / L"task.json", std::ios::binary) << kVictimTask;
  const std::filesystem::path link = test_support::MakeTempFolder(L"data-link") / L"PelloraData";
  ASSERT_TRUE(test_support::MakeFolderLink(link, victim));
  // The data folder registry value now names a path that is itself a link, so even the folder
  // under it must not be opened.
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().product_key(), L"PelloraData",
                 link.wstring());

  EXPECT_FALSE(TryGetContinueInstallTaskInfo().has_value());
  EXPECT_FALSE(SaveContinueInstallTaskInfo({1, R"({"app_id":"com.x"})", "", 0}));
  RemoveContinueInstallTask("{}", 1, 1);

  EXPECT_TRUE(test_support::LinkTargetIntact(victim));
  EXPECT_EQ(test_support::ReadFileBytes(victim / L"continue_install_task" / L"task.json"), kVictimTask);
}

// A plain folder that others could change (an older run's, or one a user
// made with a task in it) is not adopted: what is in it goes, as itself, and
// the folder is made anew for administrators only.
TEST_F(AutoContinueInstall, ATaskFolderOthersCouldChangeIsMadeAnewWithoutItsTask) {
  WriteTask(kVictimTask);
  // The mark makes the fixture's check treat this folder as one that others could change.
  std::ofstream(TaskFile().parent_path() / kForeignMark) << "";

  EXPECT_FALSE(TryGetContinueInstallTaskInfo().has_value()) << "the planted task is not read";
  // Reading empties the distrusted folder and remakes it, so the planted task.json is gone while
  // the folder still exists, empty.
  EXPECT_FALSE(std::filesystem::exists(TaskFile()));
  EXPECT_TRUE(std::filesystem::is_directory(TaskFile().parent_path()));
  EXPECT_TRUE(std::filesystem::is_empty(TaskFile().parent_path()));

  // The recreated folder passes the check, so a normal save and read now work in it.
  ASSERT_TRUE(SaveContinueInstallTaskInfo({1, R"({"app_id":"com.x"})", "", 0}));
  EXPECT_EQ(TryGetContinueInstallTaskInfo().value_or(ContinueInstallTaskInfo{}).installer_param, R"({"app_id":"com.x"})");
}

// A task file far larger than any task is not read.
TEST_F(AutoContinueInstall, AnOversizedTaskFileIsNotRead) {
  // 2 << 20 is 2,097,152 bytes of padding, so the file is over 2 MiB even though it is otherwise a
  // well-formed task.
  WriteTask(R"({"count":1,"installer_param":")" + std::string(2 << 20, 'a') + R"(","display_name":"","timestamp":0})");
  EXPECT_FALSE(TryGetContinueInstallTaskInfo().has_value());
}
