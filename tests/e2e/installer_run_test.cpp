// Runs the built installer as a separate process, as the store or a user
// would start it, and checks its exit code and the log it wrote.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/local_tables/oem_table.h"
#include "foundation/md5.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/security_attributes.h"
#include "foundation/text_encoding.h"
#include "tests/e2e/installer_run.h"
#include "tests/e2e/window_input.h"
#include "tests/services/test_services.h"
#include "tests/support/folder_link.h"
#include "tests/support/ipc_peer.h"
#include "tests/support/process_runner.h"

using e2e::BuiltInstaller;
using e2e::ConfiguredInstaller;
using e2e::Contains;
using e2e::InstallerRun;
using e2e::Occurrences;
using e2e::Reports;
using e2e::RunInstaller;
using e2e::SavedTask;

namespace {

// Every run asks the test host (with no script it lists no components), never
// the maker's service.
class ApiDebugEnvironment : public testing::Environment {
 public:
  void SetUp() override { mode_.emplace(); }
  void TearDown() override { mode_.reset(); }

 private:
  std::optional<e2e::ApiDebugMode> mode_;
};
testing::Environment* const api_debug_environment = testing::AddGlobalTestEnvironment(new ApiDebugEnvironment);

// Holds the single-instance object as a running installer would.
class RunningInstaller {
 public:
  RunningInstaller() : mutex_(CreateMutexW(GetPermissiveSecurityAttributes(), TRUE, L"Global\\PelloraInstaller.exe")) {}
  ~RunningInstaller() {
    if (mutex_) CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

constexpr char kComponentListPath[] = "/v3/pckro_client_update";

// Serves `bytes` as the archive "/<name>.7z" and gives its entry in a
// component list.
nlohmann::json ServedComponent(test_services::Session& service, const std::string& name, int type,
                               const std::string& bytes) {
  service.Script("/" + name + ".7z", nlohmann::json::array({{{"status", 200}, {"body", bytes}}}));
  return nlohmann::json{{"name", name},
                        {"type", type},
                        {"size", bytes.size()},
                        {"url", service.Url("update_https", "/" + name + ".7z")},
                        {"md5", Md5String(bytes.data(), static_cast<uint32_t>(bytes.size()))},
                        {"version", "3.0.0.1"}};
}

// Answers the component-list request with `components`, an array.
void ServeComponentList(test_services::Session& service, const nlohmann::json& components) {
  const nlohmann::json list = {{"code", 0}, {"data", {{"version", "3.0.0.1"}, {"components", components}}}};
  service.Script(kComponentListPath, nlohmann::json::array({{{"status", 200}, {"body", list.dump()}}}));
}

}  // namespace

TEST(InstallerRun, SilentRunLogsItsCommandLineAndChoicesAndEndsWithTheStoredCode) {
  const InstallerRun run =
      RunInstaller(BuiltInstaller(), L"--mode=2 --disable-self-update=1 --force-channel 3000 --bogus=1");
  ASSERT_TRUE(run.result.finished);
  // The service lists no components: the job's failure code is the exit code.
  EXPECT_EQ(run.result.exit_code, 6u);
  EXPECT_TRUE(Contains(run.log, "log start\n"));
  EXPECT_TRUE(Contains(run.log, "[Initialize]: [cmd]: \""));
  EXPECT_TRUE(Contains(run.log, "--mode=2 --disable-self-update=1 --force-channel 3000 --bogus=1\n"));
  EXPECT_TRUE(Contains(run.log, "[ReadInstallConfig]: compare magic failed.\n"));
  EXPECT_TRUE(Contains(run.log, "[InitInstallConfig]: install source after merge: null\n"));
  EXPECT_TRUE(Contains(run.log, "[ParseCmd]: [ForceChannel][Origin]:2000 [Force]: 3000\n"));
  EXPECT_TRUE(Contains(run.log, "[ParseCmd]: [PullupType]: 1 [InstallMode]: 2\n"));
  EXPECT_TRUE(Contains(run.log, "[Init]: set channel id: 3000\n"));
  EXPECT_TRUE(Contains(run.log, "[WinMain]: not install kro\n"));
  EXPECT_TRUE(Contains(run.log, "install_task exit, success\n"));
  EXPECT_TRUE(Contains(run.log, "log end\n=================================================================\n"));
}

TEST(InstallerRun, AnOpenSslConfigurationInTheEnvironmentLoadsNoModule) {
  // A configuration of the user's choosing that names a provider module;
  // the module marks every load of itself.
  const std::filesystem::path folder = test_support::MakeTempFolder(L"openssl-conf");
  const std::filesystem::path built = test_support::ExeFolder() / L"openssl_marker_module.dll";
  const std::filesystem::path module = folder / L"marker_module.dll";
  const std::filesystem::path control = folder / L"control_module.dll";
  std::filesystem::copy_file(built, module);
  std::filesystem::copy_file(built, control);
  HMODULE loaded = LoadLibraryW(control.c_str());
  ASSERT_TRUE(loaded);
  FreeLibrary(loaded);
  ASSERT_TRUE(std::filesystem::exists(folder / L"control_module.dll.loaded")) << "the module marks a load";

  const std::filesystem::path configuration = folder / L"openssl.cnf";
  std::ofstream(configuration, std::ios::binary) << "openssl_conf = openssl_init\n"
                                                    "[openssl_init]\n"
                                                    "providers = provider_sect\n"
                                                    "[provider_sect]\n"
                                                    "marker = marker_sect\n"
                                                    "[marker_sect]\n"
                                                 << "module = " << WideToUtf8(module.generic_wstring()) << "\n"
                                                 << "activate = 1\n";
  const InstallerRun run = RunInstaller(BuiltInstaller(), L"--mode=2 --disable-self-update=1", 60000,
                                        {{L"OPENSSL_CONF", configuration.wstring()}});
  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 6u);
  // Its reports were packed, which is where OpenSSL works.
  EXPECT_TRUE(Contains(run.log, "[report] ")) << run.log;
  EXPECT_FALSE(std::filesystem::exists(folder / L"marker_module.dll.loaded"));
}

TEST(InstallerRun, AMissingWirelessLibraryLeavesTheWifiNameEmpty) {
  // wlanapi.dll is delay-loaded; a server without the wireless service
  // lacks it. Wine's loader leaves it out for a program of a given name.
  const std::filesystem::path folder = test_support::MakeTempFolder(L"no-wlan");
  const std::filesystem::path installer = folder / L"PelloraInstallerNoWlan.exe";
  std::filesystem::copy_file(BuiltInstaller(), installer);
  const std::wstring overrides = L"Software\\Wine\\AppDefaults\\PelloraInstallerNoWlan.exe\\DllOverrides";
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, overrides, L"wlanapi", L"");
  const InstallerRun run = RunInstaller(installer, L"--mode=2 --disable-self-update=1");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\PelloraInstallerNoWlan.exe");
  ASSERT_TRUE(run.result.finished);
  // The run as without the override, not ended by its first report.
  EXPECT_EQ(run.result.exit_code, 6u);
  EXPECT_TRUE(Contains(run.log, "WlanOpenHandle failed with error: 126\n")) << run.log;
  EXPECT_TRUE(Contains(run.log, "install_task exit, success\n"));
  EXPECT_TRUE(Contains(run.log, "log end\n"));
}

TEST(InstallerRun, AppendedConfigurationMergesTheFromSourceJsonAndTheOptionsWin) {
  const InstallerRun run =
      RunInstaller(ConfiguredInstaller(L"channel_3000"),
                   L"--disable-self-update=1 --force-channel=4000 "
                   L"--from-source \"{\\\"app_id\\\":\\\"com.x\\\",\\\"report_info\\\":{\\\"b\\\":2}}\"");
  ASSERT_TRUE(run.result.finished);
  EXPECT_TRUE(Contains(run.log, R"([InitInstallConfig]: from source cmd: {"app_id":"com.x","report_info":{"b":2}})"));
  // The pseudo-protocol field is cleared in the text that is handed on; the
  // nested report_info is merged key by key.
  EXPECT_TRUE(Contains(run.log, R"(install source after merge: {"app_id":"com.x","channel_id":3000,)"
                                R"("client_pseudo_protocol":"kro://open?rid=5","install_mode":2,)"
                                R"("report_info":{"a":1,"b":2}})"))
      << run.log;
  EXPECT_TRUE(Contains(run.log, "[ForceChannel][Origin]:3000 [Force]: 4000\n"));
  EXPECT_TRUE(Contains(run.log, "[InstallMode]: 2\n")) << "install_mode 2 from the appended configuration";
  EXPECT_TRUE(Contains(run.log, R"("from_source":"{\"app_id\":\"com.x\",\"channel_id\":3000,)"
                                R"(\"client_pseudo_protocol\":\"\",)"))
      << "reports carry the text without the URI";
}

TEST(InstallerRun, OneValueOfTheWrongTypeKeepsEveryDefault) {
  const InstallerRun run = RunInstaller(ConfiguredInstaller(L"wrong_type"), L"--mode=2 --disable-self-update=1");
  ASSERT_TRUE(run.result.finished);
  EXPECT_TRUE(Contains(run.log, "[InitInstallConfig]: json to struct error\n"));
  EXPECT_TRUE(Contains(run.log, "[Init]: set channel id: 2000\n")) << "the valid channel is not taken either";
}

TEST(InstallerRun, AnotherInstallerRunningEndsTheStartUpWithZero) {
  RunningInstaller first;
  const InstallerRun run = RunInstaller(BuiltInstaller(), L"--mode=2 --disable-self-update=1");
  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 0u);
  EXPECT_TRUE(Contains(run.log, R"([report] dt_error {)")) << run.log;
  EXPECT_TRUE(Contains(run.log, R"("error_code":"101")"));
  EXPECT_FALSE(Contains(run.log, "not install kro"));
  EXPECT_TRUE(Contains(run.log, R"([report] installer_stage {)"));
  EXPECT_TRUE(Contains(run.log, "log end\n"));
}

// The first installer's window, hidden until the second installer brings it up.
class FirstInstallerWindow {
 public:
  FirstInstallerWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"pellora_install";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, L"pellora_install", L"Kro", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  ~FirstInstallerWindow() {
    if (window_) DestroyWindow(window_);
  }
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

TEST(InstallerRun, InWindowModeASecondInstallerShowsItsBoxAndBringsTheFirstWindowUp) {
  RunningInstaller first;
  FirstInstallerWindow first_window;
  ASSERT_NE(first_window.get(), nullptr);
  ASSERT_FALSE(IsWindowVisible(first_window.get()));

  auto run = std::async(std::launch::async, [] { return RunInstaller(BuiltInstaller(), L"--disable-self-update=1"); });
  const HWND box = e2e::WaitForShownWindow(L"pellora_install_messagebox", L"MorvaleKro");
  ASSERT_NE(box, nullptr) << "the box tells the user another installer is running";
  RECT frame{};
  GetWindowRect(box, &frame);
  EXPECT_EQ(frame.right - frame.left, 464);
  EXPECT_EQ(frame.bottom - frame.top, 220);
  // Its one button, "确认", is pressed until the box is gone.
  for (int i = 0; i < 200 && IsWindow(box); ++i) {
    e2e::ClickAt(box, e2e::kBoxLoneConfirm.x, e2e::kBoxLoneConfirm.y);
    Sleep(50);
  }
  EXPECT_FALSE(IsWindow(box));
  // The first installer keeps its window answering while the second one
  // shows it: pump this thread's messages until the run is over.
  while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  const InstallerRun finished = run.get();
  ASSERT_TRUE(finished.result.finished);
  EXPECT_EQ(finished.result.exit_code, 0u);
  EXPECT_TRUE(IsWindowVisible(first_window.get())) << "the first installer's window is shown";
  EXPECT_TRUE(Contains(finished.log, R"("error_code":"101")"));
}

TEST(InstallerRun, DownloadOnlyAndNormalInstallersDoNotBlockEachOther) {
  RunningInstaller first;
  const InstallerRun run = RunInstaller(BuiltInstaller(), L"--mode=2 --disable-self-update=1 --install-action=1");
  ASSERT_TRUE(run.result.finished);
  EXPECT_TRUE(Contains(run.log, "not install kro")) << run.log;
}

TEST(InstallerRun, AutoContinueWithoutASavedTaskStopsAndRemovesTheLogonEntry) {
  const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, run_key, L"PelloraInstaller", L"\"launcher.exe\" --x"));
  const InstallerRun run = RunInstaller(BuiltInstaller(), L"--auto-continue-install=1 --mode=2");
  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 0u);
  EXPECT_TRUE(Contains(run.log, "auto continue install but not find task info. abort!!\n"));
  EXPECT_TRUE(Contains(run.log, "[Initialize]: GConfig init failed\n"));
  EXPECT_TRUE(Contains(run.log, R"("action":"5")"));
  EXPECT_TRUE(Contains(run.log, "log end\n"));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, run_key, L"PelloraInstaller", L"absent"), L"absent");
}

TEST(InstallerRun, ADownloadOnlyRunFetchesTheListedArchivesAndEndsWithZero) {
  test_services::Session service(test_services::Services::kProduct);
  const std::string store(300000, 's');
  const std::string engine = "engine archive";
  ServeComponentList(service, nlohmann::json::array({ServedComponent(service, "Store", 1, store),
                                                     ServedComponent(service, "Engine", 2, engine)}));

  const auto folder = test_support::MakeTempFolder(L"download-only");
  const InstallerRun run = RunInstaller(
      BuiltInstaller(), L"--mode=2 --disable-self-update=1 --install-action=1 --engine-type=1 --download-directory=\"" +
                            folder.wstring() + L"\"");
  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 0u) << run.log;
  EXPECT_EQ(test_support::ReadFileBytes(folder / L"Store.7z"), store);
  EXPECT_EQ(test_support::ReadFileBytes(folder / L"Engine.7z"), engine);
  EXPECT_TRUE(Contains(run.log, "[DownloadStage]: request compinfo success\n"));
  EXPECT_TRUE(Contains(run.log, "[Download]: download success Engine\n"));
  EXPECT_TRUE(Contains(run.log, "[NotifyDownloadComplete]: NotifyDownloadComplete\n"));
  EXPECT_TRUE(Contains(run.log, "[NotifyComplete]: NotifyComplete\n"));
  EXPECT_LT(run.log.find("NotifyDownloadComplete"), run.log.find("[NotifyComplete]"));
}

// The download directory is the user's choice; a link above it (a Unix
// symbolic link stands for a junction under Wine) would send the elevated
// run's archives into another account's folder. The folder is refused with
// a log line, the download fails with its code, and nothing is made or
// written behind the link.
TEST(InstallerRun, ADownloadDirectoryBehindALinkIsRefusedAndNothingIsWrittenThere) {
  test_services::Session service(test_services::Services::kProduct);
  ServeComponentList(service, nlohmann::json::array({ServedComponent(service, "Store", 1, std::string(300000, 's'))}));
  const auto theirs = test_support::MakeLinkTarget();
  const auto before = test_support::FolderContents(theirs);
  const auto folder = test_support::MakeTempFolder(L"download-linked");
  ASSERT_TRUE(test_support::MakeFolderLink(folder / L"linked", theirs));
  const std::filesystem::path directory = folder / L"linked" / L"archives";

  const InstallerRun run =
      RunInstaller(BuiltInstaller(), L"--mode=2 --disable-self-update=1 --install-action=1 --download-directory=\"" +
                                         directory.wstring() + L"\"");
  EXPECT_TRUE(test_support::RemoveLink(folder / L"linked"));

  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 2u) << run.log;
  EXPECT_TRUE(Contains(run.log, "download directory refused, it does not lie where its path says: " +
                                    WideToUtf8(directory.wstring()) + "\n"))
      << run.log;
  EXPECT_EQ(test_support::FolderContents(theirs), before) << "nothing made or written behind the link";
  for (const auto& request : service.Requests()) {
    EXPECT_NE(request.path, "/Store.7z") << "no archive is fetched for a refused folder";
  }
}

// A task that the user could have written is no task: the resume is refused
// at every count, the folder is made anew without it and the logon entry
// goes. The task's folder is owned by Administrators and its access list is
// protected, as the installer's own, but that list lets Users change the
// folder and what is in it. Windows keeps the list, and the installer's check
// refuses it for its entry for Users (shown on the list itself below); Wine
// keeps no list at all, which the check refuses as well. (A resume of the
// installer's own task needs its folder adopted, which Wine never shows:
// AutoContinueStartUp.* shows it through a stand-in for that check.)
TEST(InstallerRun, AutoContinueRefusesATaskInAFolderOthersCouldChange) {
  ASSERT_FALSE(SavedTask::FormReadsAsAdminOnly(e2e::TaskFolderForm::kUsersMayChange));
  ASSERT_TRUE(SavedTask::FormReadsAsAdminOnly(e2e::TaskFolderForm::kAdminOnly));
  const std::string param = R"({"app_id":"com.resumed","channel_id":3001,"install_mode":2})";
  for (const int count : {1, 2, 3}) {
    SCOPED_TRACE(count);
    SavedTask task(count, param, e2e::TaskFolderForm::kUsersMayChange);
    ASSERT_FALSE(task.FolderHasAdminOnlyForm());

    const InstallerRun run = RunInstaller(BuiltInstaller(), L"--auto-continue-install=1 --disable-self-update=1");

    ASSERT_TRUE(run.result.finished);
    EXPECT_EQ(run.result.exit_code, 0u);
    EXPECT_TRUE(Contains(run.log, "auto continue install but not find task info. abort!!\n")) << run.log;
    EXPECT_FALSE(Contains(run.log, "com.resumed"));
    EXPECT_FALSE(Contains(run.log, "not install kro")) << "nothing is installed";
    EXPECT_FALSE(std::filesystem::exists(task.file()));
    EXPECT_FALSE(SavedTask::LogonEntryExists());
  }
}

namespace {

// Another account's folder with a saved task of its own, and the task folder
// of the data folder (at a drive's root every user may change it) made a link
// to it, as a program of the user can.
class TaskFolderLinkedToAnotherAccount {
 public:
  TaskFolderLinkedToAnotherAccount() {
    std::ofstream(victim_ / L"task.json", std::ios::binary) << kVictimTask;
    RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, L"PelloraData", data_.wstring());
    linked_ = test_support::MakeFolderLink(data_ / L"continue_install_task", victim_);
    RegWriteString(HKEY_CURRENT_USER, RegView::k64, kRunKey, L"PelloraInstaller",
                   L"\"launcher.exe\" --auto-continue-install \"1\"");
  }
  ~TaskFolderLinkedToAnotherAccount() {
    RegDeleteValues(HKEY_LOCAL_MACHINE, RegView::k64, kProductKey, {L"PelloraData"});
    RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, kRunKey, {L"PelloraInstaller"});
  }
  bool linked() const { return linked_; }
  bool VictimIntact() const {
    return test_support::LinkTargetIntact(victim_) &&
           test_support::ReadFileBytes(victim_ / L"task.json") == kVictimTask;
  }

 private:
  static constexpr wchar_t kProductKey[] = L"SOFTWARE\\Morvale\\Pellora";
  static constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr char kVictimTask[] =
      R"({"count":1,"installer_param":"{\"app_id\":\"com.victim\",\"channel_id\":3002}","display_name":"","timestamp":0})";
  std::filesystem::path victim_ = test_support::MakeLinkTarget();
  std::filesystem::path data_ = test_support::MakeTempFolder(L"product-data");
  bool linked_ = false;
};

}  // namespace

// The other account's task is neither taken as this run's configuration nor
// deleted.
TEST(InstallerRun, AResumeRefusesATaskFolderThatLinksToAnotherAccountsFolder) {
  TaskFolderLinkedToAnotherAccount planted;
  ASSERT_TRUE(planted.linked());

  const InstallerRun run = RunInstaller(BuiltInstaller(), L"--auto-continue-install=1 --disable-self-update=1");

  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 0u);
  EXPECT_TRUE(Contains(run.log, "auto continue install but not find task info. abort!!\n")) << run.log;
  EXPECT_FALSE(Contains(run.log, "com.victim"));
  EXPECT_FALSE(Contains(run.log, "set channel id: 3002"));
  EXPECT_TRUE(planted.VictimIntact());
}

// Quitting on the start card removes this run's task: never the other
// account's behind the link.
TEST(InstallerRun, QuittingOnTheStartCardDeletesNothingBehindALinkedTaskFolder) {
  TaskFolderLinkedToAnotherAccount planted;
  ASSERT_TRUE(planted.linked());

  auto run = std::async(std::launch::async, [] { return RunInstaller(BuiltInstaller(), L"--disable-self-update=1"); });
  const HWND window = e2e::WaitForShownWindow(L"pellora_install");
  ASSERT_NE(window, nullptr) << "the start card shows";
  // The user closes it and confirms the quit box.
  EXPECT_TRUE(e2e::ClickAt(window, e2e::kCloseButton.x, e2e::kCloseButton.y));
  const HWND box = e2e::WaitForShownWindow(L"pellora_install_messagebox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(e2e::ClickAt(box, e2e::kBoxConfirmBesideCancel.x, e2e::kBoxConfirmBesideCancel.y));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const InstallerRun finished = run.get();
  ASSERT_TRUE(finished.result.finished);
  EXPECT_TRUE(Contains(finished.log, "remove continue install task file.")) << finished.log;
  EXPECT_FALSE(Contains(finished.log, "remove continue install task file. path continue_install_task code 0"));
  EXPECT_TRUE(planted.VictimIntact());
}

// A component list that a program of the user writes into the user's
// "OTable.db" decides nothing for a product kit's run: the list comes from
// the update service, and the planted archive is never downloaded, let alone
// extracted or set up.
TEST(InstallerRun, AProductKitRunTakesNoListFromTheUsersOemTable) {
  constexpr uint64_t kChannel = 3777;
  test_services::Session service(test_services::Services::kProduct);
  const std::string planted_archive = "planted archive";
  service.Script("/Planted.7z", nlohmann::json::array({{{"status", 200}, {"body", planted_archive}}}));
  const nlohmann::json planted = {
      {"version", "6.6.6.6"},
      {"components",
       {{{"name", "Planted"},
         {"type", 2},
         {"size", planted_archive.size()},
         {"url", service.Url("update_https", "/Planted.7z")},
         {"md5", Md5String(planted_archive.data(), static_cast<uint32_t>(planted_archive.size()))},
         {"version", "6.6.6.6"}}}}};
  MultiInst::Instance().Init(L"Pellora");
  oem::OemTable table([] { return std::string(); });
  table.Set({oem::ClientUpdateInfoKey(kChannel), planted.dump(), false, std::string()});
  ASSERT_TRUE(table.GetClientUpdateInfo(kChannel).has_value()) << "planted where the user can write";

  const InstallerRun run = RunInstaller(BuiltInstaller(),
                                        L"--mode=2 --disable-self-update=1 --sdk-product=TestKit --engine-type=1 "
                                        L"--force-channel " +
                                            std::to_wstring(kChannel));
  table.Delete(oem::ClientUpdateInfoKey(kChannel));

  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 6u) << "the service lists no components: " << run.log;
  EXPECT_FALSE(Contains(run.log, "Planted"));
  bool asked_service = false;
  for (const auto& request : service.Requests()) {
    EXPECT_NE(request.path, "/Planted.7z") << "the planted archive is never fetched";
    asked_service = asked_service || request.path == "/v3/pckro_client_update";
  }
  EXPECT_TRUE(asked_service) << run.log;
}

// The data folder lies at a drive's root, where every user may make it: one
// that is a link (a Unix symbolic link stands for a junction under Wine) to
// another account's folder is refused from the drive's root down. The run
// fails with its code and a log line, and nothing of the other account's is
// removed, written or run.
TEST(InstallerRun, ADataFolderThatIsALinkIsRefusedAndTheOtherAccountsFolderLeftAlone) {
  test_services::Session service(test_services::Services::kProduct);
  ServeComponentList(service, nlohmann::json::array({ServedComponent(service, "Store", 1, std::string(300000, 's'))}));

  // The installer puts its data folder on the fixed drive with the most free
  // room; the prefix's drives share one disk, so which one that is can change
  // between two looks: the data folder is made a link on each of them.
  const auto theirs = test_support::MakeTempFolder(L"other-account-data");
  std::filesystem::create_directories(theirs / L"Component" / L"Store");
  std::ofstream(theirs / L"Component" / L"Store" / L"Setup.exe", std::ios::binary) << "theirs";
  std::ofstream(theirs / L"Component" / L"Store.7z", std::ios::binary) << "their archive";
  struct PlantedDataFolder {
    std::filesystem::path data, aside;
    bool moved_aside = false, linked = false;
  };
  std::vector<PlantedDataFolder> planted;
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (!(drives & (1u << (letter - L'A'))) || GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
    PlantedDataFolder folder{root + L"PelloraData",
                             root + L"PelloraData-aside-" + std::to_wstring(GetCurrentProcessId())};
    folder.moved_aside = std::filesystem::exists(folder.data);
    if (folder.moved_aside) {
      ASSERT_TRUE(MoveFileExW(folder.data.c_str(), folder.aside.c_str(), 0)) << GetLastError();
    }
    folder.linked = test_support::MakeFolderLink(folder.data, theirs);
    planted.push_back(folder);
  }
  const bool linked =
      !planted.empty() && std::all_of(planted.begin(), planted.end(), [](const auto& f) { return f.linked; });

  const InstallerRun run =
      linked ? RunInstaller(BuiltInstaller(), L"--mode=2 --disable-self-update=1 --install-action=1 --engine-type=1")
             : InstallerRun{};

  bool refused = false;
  for (const PlantedDataFolder& folder : planted) {
    if (folder.linked) {
      EXPECT_TRUE(test_support::RemoveLink(folder.data));
    }
    if (folder.moved_aside) {
      EXPECT_TRUE(MoveFileExW(folder.aside.c_str(), folder.data.c_str(), 0)) << GetLastError();
    }
    refused = refused || Contains(run.log, "take folder fail, folder: " + WideToUtf8(folder.data.wstring()) +
                                               ", native code: 4395\n");
  }
  ASSERT_TRUE(linked);
  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 2u) << run.log;
  EXPECT_TRUE(refused) << run.log;
  EXPECT_EQ(test_support::ReadFileBytes(theirs / L"Component" / L"Store" / L"Setup.exe"), "theirs");
  EXPECT_EQ(test_support::ReadFileBytes(theirs / L"Component" / L"Store.7z"), "their archive");
  EXPECT_EQ(test_support::FolderContents(theirs).size(), 4u) << "nothing added to their folder";
}

// A component-update service that takes the request and never answers: every
// libcurl attempt, then the WinHTTP request, ends once nothing has come for
// the wait limit, and the run ends with 1. With the product's limits (30 s)
// that takes about ten minutes; the run is given 1 s instead.
TEST(InstallerRun, AComponentServiceThatNeverAnswersEndsTheSilentRunWithOneAfterEveryAttempt) {
  test_services::Session service(test_services::Services::kProduct);
  service.Script(kComponentListPath, nlohmann::json::array({{{"stall", true}}}));
  const auto start = std::chrono::steady_clock::now();

  const InstallerRun run = RunInstaller(BuiltInstaller(), L"--mode=2 --disable-self-update=1", 300000,
                                        {{L"PELLORA_TEST_HTTP_WAIT_MS", L"1000"}});

  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(run.result.finished) << "still waiting after five minutes";
  EXPECT_EQ(run.result.exit_code, 1u) << run.log;
  EXPECT_TRUE(Contains(run.log,
                       "requests to the test hosts wait at most 1000 ms to connect and 1000 ms without "
                       "progress\n"));
  const std::string url =
      test_services::BaseUrl("update_https", test_services::Services::kProduct) + kComponentListPath;
  EXPECT_EQ(Occurrences(run.log, "retry update api, http code: 0 error code: 28 url: " + url + "\n"), 15u) << run.log;
  EXPECT_TRUE(Contains(run.log, "curl post error, httpcode 0, errorcode 28\n"));
  // Windows reports ERROR_WINHTTP_TIMEOUT, Wine the socket's WSAETIMEDOUT.
  EXPECT_TRUE(Contains(run.log, "winhttp post error, httpcode 404, errorcode 12002\n") ||
              Contains(run.log, "winhttp post error, httpcode 404, errorcode 10060\n"));
  EXPECT_TRUE(Contains(run.log, "]: request compinfo fail\n")) << run.log;
  size_t asked = 0;
  for (const auto& request : service.Requests()) asked += request.path == kComponentListPath;
  EXPECT_GE(asked, 16u) << "15 over libcurl and at least one over WinHTTP";
  EXPECT_LE(asked, 18u);
  // 15 waits of 1 s and 15 pauses of 2 s, then up to three WinHTTP waits.
  EXPECT_GE(took, std::chrono::seconds(45));
  EXPECT_LT(took, std::chrono::seconds(180));
}

// A stop from the store while the component list is still being asked for
// ends the run within the exit's bound, as before any request had a limit:
// the request itself is not waited for.
TEST(InstallerRun, AStopFromTheStoreEndsARunThatWaitsForTheComponentList) {
  test_services::Session service(test_services::Services::kProduct);
  service.Script(kComponentListPath, nlohmann::json::array({{{"stall", true}}}));
  test_support::IpcPeer store;
  ASSERT_TRUE(store.Start());
  auto running = std::async(std::launch::async,
                            [] { return RunInstaller(BuiltInstaller(), L"--mode=2 --disable-self-update=1", 120000); });
  const auto asked = [&service] {
    for (const auto& request : service.Requests()) {
      if (request.path == kComponentListPath) return true;
    }
    return false;
  };
  for (int i = 0; i < 600 && !asked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(asked()) << "the run asked for the component list";
  const auto stopped = std::chrono::steady_clock::now();

  EXPECT_TRUE(store.Run(R"(send-text Installer global {"from":10001,"to":10008,"msg_id":50002,"data":{"code":2}})"));

  ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - stopped;
  const InstallerRun run = running.get();
  ASSERT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.exit_code, 103u) << run.log;
  EXPECT_TRUE(Contains(run.log, "[user-ctrl] stop\n")) << run.log;
  EXPECT_TRUE(Contains(run.log, "install_task exit, error_code: 0\n")) << "the request was still waiting";
  EXPECT_LT(took, std::chrono::seconds(25)) << "well before the request's own 30 s limit and its attempts";
  EXPECT_TRUE(store.Quit());
}
