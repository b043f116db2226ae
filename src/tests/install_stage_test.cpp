// The install stage against real archives and the stand-in setup program:
// extraction, the setup command lines, the failures of each step with their
// codes, the plug-in's byte check, and the registration that follows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/places/admin_only_folder.h"
#include "foundation/places/held_folder.h"
#include "foundation/md5.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "foundation/places/usual_path_form.h"
#include "kits/archive/compress.h"
#include "kits/archive/tests/test_plugin.h"
#include "src/config/global_config.h"
#include "src/impl/install_constants.h"
#include "src/config/pending_install.h"
#include "src/tests/job_test_support.h"
#include "tests/support/component_stubs.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The uninstall entry a successful install writes for the whole product. DeleteSharedKeys removes
// it before and after every test, because it lives under HKEY_LOCAL_MACHINE and would otherwise
// carry from one test into the next; the failed-setup test depends on that when it expects
// DisplayName to be absent.
constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pellora";
// The second uninstall entry, which the tests expect only for an engine-only install. One test
// reaches it by setting kFlagRelateEngine and the continuation test by recording engine_only =
// true; DeleteSharedKeys clears it like the main entry.
constexpr wchar_t kEngineOnlyUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pellora-ms";
// The exact command line expected from a setup under SetUp's defaults: each option is followed by
// a quoted value and a space, in a fixed order. The configured tests show that --install-engine
// "1" is added by kFlagRelateEngine, and that --no-create-service "" appears whenever auto-start
// is off. Because the comparison is exact, any change in spacing or order breaks it.
constexpr char kPlainOptions[] = R"(--install "1" --no-create-desktop-link "1" --no-create-start-menu-link "1" )";

// Creates the parent folders first, so a nested name such as resources\icon\apk.ico can be written
// into an empty staging folder. Any existing file is truncated. A failed open or write goes
// unreported here and surfaces only through a test's later checks.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether a path the installer works by (a final path, in either form) names
// `path`.
bool Names(const std::wstring& final_path, const fs::path& path) {
  // Only the installer's path is converted to the usual form before SameFinalPath compares it. The
  // fixture's own paths are already in that form, so a path the stage reports from a handle can be
  // matched against ArchivePath or TargetFolder.
  return SameFinalPath(UsualPathForm(final_path), path.wstring());
}

// Each test gets the shared global configuration reset, a new data folder, the product from
// TestProduct and no leftover registry keys. A RecordingFrontEnd and the four seam callbacks let a
// test watch the stage from inside.
class InstallStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GConfig is one global object shared by every test in the process. Every field a test may
    // change must be put back here; otherwise, for example, kFlagRelateEngine left in flags would
    // change the next test's setup lines. desktop_link_toggled is not reset here, so the test that
    // sets it clears it itself.
    GlobalConfig& g = *GConfig;
    g.exit_code.Set(0);
    std::fill(std::begin(g.detail_codes), std::end(g.detail_codes), 0);
    g.error_message.clear();
    g.current_component.clear();
    g.flags = 0;
    g.install_ui = 0;
    // Download-and-install is the default action. The hold test switches to download-only and back
    // because whether a checked archive stays held depends on this value.
    g.install_action = install_constants::kDownloadAndInstall;
    g.install_config = InstallConfig{};
    g.install_config.pellora_main_version = "5.1.0.0";
    g.experiment_id = "exp-7";
    // A new temporary folder per test. component_dir is derived from it, and ArchivePath and
    // TargetFolder build on the same data_/Component, so the fixture and the stage agree on where
    // archives and extraction folders lie. A test that replaces data_ must also update data_dir
    // and component_dir, as the extraction-folder test does.
    data_ = test_support::MakeTempFolder(L"stage-data");
    g.data_dir = data_.wstring();
    g.component_dir = (data_ / L"Component").wstring();
    g.install_dir = product_.install_root().wstring();
    // Clears keys that an earlier test, or an earlier run of the whole suite, may have left, so
    // checks that a key is absent mean something.
    DeleteSharedKeys();
    // The folders the fixture makes in the data folder stand for what an
    // earlier elevated run made (Wine reads every owner as the user).
    SetAdminOnlyFormCheckForTesting([](HANDLE) { return true; });
  }
  void TearDown() override {
    // Puts back the real ownership check. Several tests install their own lambda, and without this
    // it would stay in force for every later test.
    SetAdminOnlyFormCheckForTesting(nullptr);
    DeleteSharedKeys();
    // The exit code is global too; resetting it here keeps a failure code from outliving the test
    // that caused it.
    GConfig->exit_code.Set(0);
  }
  // Static because it touches only the registry. Each key is removed with everything below it, in
  // the 64-bit view the tests read from.
  static void DeleteSharedKeys() {
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallKey);
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, kEngineOnlyUninstallKey);
    RegDeleteKeyRecursive(HKEY_CLASSES_ROOT, RegView::k64, L"Pellora");
  }

  // Every job shares the fixture's current front_end_, so States() reads the events of the most
  // recently made front end. The continuation test therefore replaces front_end_ before each
  // MakeJob.
  std::shared_ptr<StageJob> MakeJob() {
    auto job = std::make_shared<StageJob>(front_end_);
    // Forced to false so the stage never treats the product as partly installed, whatever the
    // machine's own registry holds.
    job->SetInstalledButNotFullyForTesting([] { return false; });
    // The sleep seam counts calls instead of waiting, so retries finish at once and a test can
    // assert how many waits happened, as the missing-launcher test does with five.
    job->SetStageSeamsForTesting({[this](std::chrono::milliseconds) { ++sleeps_; },
                                  [this](const std::wstring& path) {
                                    // The member is read when the seam fires, not when the job is
                                    // made, so a test may set on_plugin_written_,
                                    // on_archive_checked_ or on_setup_held_ after MakeJob. An
                                    // unset hook makes the seam a no-op.
                                    if (on_plugin_written_) on_plugin_written_(path);
                                  },
                                  [this](const std::wstring& path) {
                                    if (on_archive_checked_) on_archive_checked_(path);
                                  },
                                  [this](const std::wstring& folder) {
                                    if (on_setup_held_) on_setup_held_(folder);
                                  }});
    return job;
  }

  // Packs a component's archive into the component folder: the stand-in
  // setup program (unless left out), `files` (relative path -> bytes) and,
  // when given, the setup's behaviour.
  data::Component AddComponent(const std::string& name, ComponentType type, std::map<std::wstring, std::string> files,
                               const std::string& behaviour = {}, bool with_setup = true) {
    // Each component gets its own staging folder, so files from one component never end up in
    // another component's archive.
    const fs::path staging = test_support::MakeTempFolder(L"stage-component");
    if (with_setup) fs::copy_file(test_support::ComponentStubFolder() / L"Setup.exe", staging / L"Setup.exe");
    // The behaviour text, for example {"exit_code": 1603} in the failing-setup test, is packed as
    // stub_setup.json next to the setup program.
    if (!behaviour.empty()) files[L"stub_setup.json"] = behaviour;
    for (const auto& [path, bytes] : files) WriteFile(staging / path, bytes);
    std::vector<archive::ArchiveItem> items;
    // Only the top-level entries of the staging folder are listed, each under its file name. The
    // nested icon reaches the archive inside the resources folder entry, as the later check of
    // apk.ico after extraction shows.
    for (const auto& entry : fs::directory_iterator(staging)) items.push_back({entry.path(), entry.path().filename()});
    // The archive goes exactly where the stage looks for it: data_/Component/<name>.7z, next to
    // the extraction folder of the same name.
    const fs::path archive_path = ArchivePath(name);
    fs::create_directories(archive_path.parent_path());
    // A packing failure marks the test failed but does not stop it. fs::file_size below then
    // throws if no archive was written.
    const archive::ArchiveResult packed = archive::Compress(archive::testing_support::SharedPlugin(), items, archive_path);
    EXPECT_TRUE(packed.ok()) << packed.message;
    // The fields are the size, type, name, URL, MD5 of the archive's bytes and version. The digest
    // is what the stage checks before extracting, and the URL is what it puts in error_message
    // when that check fails.
    return {fs::file_size(archive_path), type, name, "https://cdn.test/" + name + ".7z", Md5File(archive_path.wstring()),
            "1.0"};
  }
  // The store client's files. The stage refuses a store client without the launcher, returning 9
  // with that file name as error_message; the tests do not show the other two files being checked.
  static std::map<std::wstring, std::string> StoreClientFiles() {
    return {{L"PelloraLauncher.exe", "launcher"}, {L"Uninstall.exe", "uninstaller"}, {L"resources\\icon\\apk.ico", "icon"}};
  }

  fs::path ArchivePath(const std::string& name) const { return data_ / L"Component" / (Utf8ToWide(name) + L".7z"); }
  fs::path TargetFolder(const std::string& name) const { return data_ / L"Component" / Utf8ToWide(name); }
  // Reads the lines the setup program recorded in its own folder. An empty result means no setup
  // ran there, and the continuation tests count the lines to see how many times a setup ran.
  std::vector<std::string> SetupLines(const std::string& name) const {
    return test_support::RecordedLines(TargetFolder(name) / L"setup_command_line.txt");
  }
  // The states in the order the front end received them. Across the tests, each setup that runs
  // adds one 6 between the 5 and the 7: two setups give {5, 6, 6, 7}, a continuation that runs one
  // gives {5, 6, 7}.
  std::vector<int32_t> States() const {
    std::vector<int32_t> states;
    for (const auto& event : front_end_->events()) states.push_back(event.state);
    return states;
  }
  // The store client's setup ran: the product counts as installed.
  void MarkStoreSetUp() const {
    // Writes a Version value under the application's user key and places the store and engine
    // programs in its product folder. This is the trace of a completed store setup that a
    // continuation needs; the "product gone" case skips this call.
    const MultiInst& settings = MultiInst::Instance();
    RegWriteString(HKEY_CURRENT_USER, RegView::k64, settings.GetRegKey(ProductType::kApplication), L"Version",
                   L"5.0.0.9");
    const fs::path folder = settings.GetProductDir(ProductType::kApplication, true);
    WriteFile(folder / L"PelloraStore.exe", "store");
    WriteFile(folder / L"Pellora.exe", "engine");
  }
  // The record an earlier run of an install of `components` left after
  // `completed` setups, with this run's folders.
  static PendingInstall RecordedInstall(std::vector<data::Component> components, size_t completed) {
    return {.form = PendingInstall::Form::kWhole,
            .values = {.main_version = "5.0.0.9",
                       .experiment_id = "exp-recorded",
                       .client_type = 0,
                       .engine_only = true,
                       .auto_start = false},
            .choices = {.install_dir = GConfig->install_dir, .data_dir = GConfig->data_dir},
            .components = std::move(components),
            .setups_completed = completed};
  }
  std::wstring ProductValue(HKEY root, const std::wstring& name) const {
    return RegReadString(root, RegView::k64, product_.key(), name, L"<none>");
  }

  test_support::TestProduct product_;
  fs::path data_;
  // Shared with every job made by MakeJob; replaced per case where a test needs separate event
  // lists.
  std::shared_ptr<RecordingFrontEnd> front_end_ = std::make_shared<RecordingFrontEnd>();
  // The number of waits the stage made through the sleep seam; starts at zero for each test.
  int sleeps_ = 0;
  // Called with the plug-in's path each time the stage writes it; a hook may change the file to
  // make the following byte check fail.
  std::function<void(const std::wstring&)> on_plugin_written_;
  // Called with the archive's path after its digest check and before extraction; the hooks here
  // try to write, rename or replace the archive in that window.
  std::function<void(const std::wstring&)> on_archive_checked_;
  // Called with the component folder when the stage holds it just before starting that component's
  // setup; used to read the pending-install record and to try swapping the setup program.
  std::function<void(const std::wstring&)> on_setup_held_;
};

// True when any event with this name was reported. With a key, it is true only if one such event
// has params[key] equal to value. For example, Reported(reports, "installer_stage", "state", "3")
// fails when every installer_stage event carries some other state.
bool Reported(const ReportCollector& reports, const std::string& name, const std::string& key = {},
              const std::string& value = {}) {
  for (const auto& event : reports.events()) {
    if (event.name != name) continue;
    // An empty key means the name alone decides, so the two-argument calls ignore the parameters.
    if (key.empty()) return true;
    const auto found = event.params.find(key);
    if (found != event.params.end() && found->second == value) return true;
  }
  return false;
}

}  // namespace

TEST_F(InstallStageTest, EveryComponentIsExtractedSetUpAndTheProductRegistered) {
  ReportCollector reports;
  auto job = MakeJob();
  job->components() = {AddComponent("Store", kComponentStoreClient, StoreClientFiles()),
                       AddComponent("Engine", kComponentEngine, {{L"engine.bin", "engine"}})};
  // A file planted in the extraction folder before the stage runs. Its absence afterwards proves
  // the folder is cleared before extraction.
  WriteFile(TargetFolder("Store") / L"stale.txt", "from an earlier run");

  ASSERT_EQ(job->InstallStage(), 0) << GConfig->error_message;

  // Two components were set up, so there is one 6 for each.
  EXPECT_EQ(States(), (std::vector<int32_t>{5, 6, 6, 7}));
  EXPECT_EQ(SetupLines("Store"), std::vector<std::string>{kPlainOptions});
  EXPECT_EQ(SetupLines("Engine"), std::vector<std::string>{kPlainOptions});
  EXPECT_EQ(test_support::ReadFileBytes(TargetFolder("Engine") / L"engine.bin"), "engine");
  EXPECT_FALSE(fs::exists(TargetFolder("Store") / L"stale.txt")) << "the old folder is removed first";
  // With SetUp's defaults the archives remain after success. In the test that sets install_ui to
  // 1, both are gone afterwards.
  EXPECT_TRUE(fs::exists(ArchivePath("Store"))) << "archives stay unless the SDK's interface runs";
  // Empty after success; after a failed setup it names the failing component.
  EXPECT_EQ(GConfig->current_component, "");

  // The plug-in is the embedded copy, in this process's work folder.
  const auto embedded = archive::testing_support::EmbeddedPluginBytes();
  // The plug-in file the job wrote must match the embedded bytes exactly; any difference here is
  // what the byte-check tests provoke on purpose.
  EXPECT_EQ(test_support::ReadFileBytes(job->plugin_path()),
            std::string(reinterpret_cast<const char*>(embedded.data()), embedded.size()));

  EXPECT_EQ(ProductValue(HKEY_LOCAL_MACHINE, L"InstallPath"), product_.install_root().wstring());
  EXPECT_EQ(ProductValue(HKEY_LOCAL_MACHINE, L"PelloraData"), data_.wstring());
  EXPECT_EQ(RegReadQword(HKEY_CURRENT_USER, RegView::k64, product_.key() + L"\\Pellora", L"BrandCode", -1), 0);
  EXPECT_EQ(ProductValue(HKEY_LOCAL_MACHINE, L"Version"), L"5.1.0.0");
  EXPECT_EQ(ProductValue(HKEY_CURRENT_USER, L"Version"), L"5.1.0.0");
  EXPECT_EQ(ProductValue(HKEY_LOCAL_MACHINE, L"ExperimentId"), L"exp-7");
  // 1 with no kFlagRelateEngine; the continuation, with a recorded client_type of 0, writes 0.
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"ClientType", -2), 1)
      << "no engine + subsystem pair";
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"OemCounter", 0), 1) << "the source kro";
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallKey, L"DisplayVersion", L""), L"5.1.0.0");
  // Both auto-start switches are 1 under the defaults; the configuration test sets
  // auto_start_market to 0 and expects both to be 0.
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                         L"PelloraAutoStartSwitch", -1),
            1);
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                         L"AppStoreAutoStartSwitch", -1),
            1);

  EXPECT_TRUE(Reported(reports, "engine_install"));
  EXPECT_TRUE(Reported(reports, "engine_installed"));
  EXPECT_TRUE(Reported(reports, "installer_stage", "state", "3"));
  EXPECT_FALSE(Reported(reports, "engine_install_failed"));
}

TEST_F(InstallStageTest, SetupOptionsAndLeftoversFollowTheConfiguration) {
  // This flag adds --install-engine "1" only to the store client's line and leads to the
  // engine-only uninstall entry.
  GConfig->flags = kFlagRelateEngine;
  // Auto-start off adds --no-create-service "" to both setup lines and sets both store switches to
  // 0.
  GConfig->install_config.auto_start_market = 0;
  // With this set, both archives are gone after the stage, unlike in the default test.
  GConfig->install_ui = 1;
  auto job = MakeJob();
  job->components() = {AddComponent("Store", kComponentStoreClient, StoreClientFiles()),
                       AddComponent("Engine", kComponentEngine, {})};

  ASSERT_EQ(job->InstallStage(), 0) << GConfig->error_message;

  EXPECT_EQ(SetupLines("Store"),
            std::vector<std::string>{R"(--install "1" --install-engine "1" --no-create-desktop-link "1" )"
                                     R"(--no-create-service "" --no-create-start-menu-link "1" )"});
  EXPECT_EQ(SetupLines("Engine"),
            std::vector<std::string>{R"(--install "1" --no-create-desktop-link "1" --no-create-service "" )"
                                     R"(--no-create-start-menu-link "1" )"})
      << "only the store client installs the engine alone";
  EXPECT_FALSE(fs::exists(ArchivePath("Store")));
  EXPECT_FALSE(fs::exists(ArchivePath("Engine")));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kEngineOnlyUninstallKey, L"DisplayName", L""),
            L"MorvaleKro-移动应用引擎");
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                         L"PelloraAutoStartSwitch", -1),
            0);
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                         L"AppStoreAutoStartSwitch", -1),
            0);
}

TEST_F(InstallStageTest, AFailingSetupEndsTheStageWithItsExitCode) {
  ReportCollector reports;
  auto job = MakeJob();
  // The engine comes first and its setup exits with 1603, so the store client behind it shows how
  // far the stage got.
  job->components() = {AddComponent("Engine", kComponentEngine, {}, R"({"exit_code": 1603})"),
                       AddComponent("Store", kComponentStoreClient, StoreClientFiles())};

  // 3 is the stage's code for a failed setup. The setup's own exit code goes to detail_codes[0].
  EXPECT_EQ(job->InstallStage(), 3);

  EXPECT_EQ(GConfig->detail_codes[0], 1603);
  EXPECT_EQ(GConfig->current_component, "Engine");
  EXPECT_EQ(job->lifecycle_state(), 100);
  EXPECT_TRUE(Reported(reports, "engine_install_failed", "msg", "execute setup error"));
  // The store client's folder exists but is empty: nothing after the failing component is
  // extracted.
  EXPECT_TRUE(fs::is_empty(TargetFolder("Store"))) << "components after the failure are not extracted";
  // A failed fresh install writes no product key and no uninstall entry.
  EXPECT_EQ(ProductValue(HKEY_LOCAL_MACHINE, L"InstallPath"), L"<none>") << "a failed fresh install leaves no key";
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kUninstallKey, L"DisplayName", L"<none>"), L"<none>");
}

TEST_F(InstallStageTest, AnArchiveThatCannotBeReadIsTriedThreeTimes) {
  test_support::LogCapture log;
  ReportCollector reports;
  auto job = MakeJob();
  // Not a valid archive. Its size is 22 bytes, matching the 22 given below, and its MD5 is
  // computed from the same bytes, so the digest check passes and only the extraction fails.
  const std::string bytes = "this is not an archive";
  WriteFile(ArchivePath("Engine"), bytes);
  job->components() = {
      {22, kComponentEngine, "Engine", "", Md5String(bytes.data(), static_cast<uint32_t>(bytes.size())), "1.0"}};

  // 5 is the extraction failure code; detail_codes[0] carries ERROR_BAD_FORMAT as an HRESULT.
  EXPECT_EQ(job->InstallStage(), 5);

  EXPECT_EQ(GConfig->detail_codes[0], static_cast<int32_t>(HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)));
  EXPECT_TRUE(Reported(reports, "engine_install_failed", "msg", "extract error"));
  const std::string text = log.StopAndRead();
  size_t attempts = 0;
  // Each search starts one past the last hit, so every occurrence of the log line is counted once.
  // Three hits means three attempts.
  for (size_t at = text.find("extract file fail, error code: "); at != std::string::npos;
       at = text.find("extract file fail, error code: ", at + 1)) {
    ++attempts;
  }
  EXPECT_EQ(attempts, 3u) << text;
  EXPECT_NE(text.find("install comps fail\n"), std::string::npos);
}

TEST_F(InstallStageTest, AStoreClientWithoutItsLauncherFailsWithTheFileName) {
  auto job = MakeJob();
  auto files = StoreClientFiles();
  // Without the launcher the key-file check cannot pass.
  files.erase(L"PelloraLauncher.exe");
  job->components() = {AddComponent("Store", kComponentStoreClient, files)};

  // 9 with the missing file's name. sleeps_ reaching 5 shows the stage waited five times through
  // the seam before giving up.
  EXPECT_EQ(job->InstallStage(), 9);

  EXPECT_EQ(GConfig->error_message, "PelloraLauncher.exe");
  EXPECT_EQ(sleeps_, 5);
  EXPECT_TRUE(SetupLines("Store").empty()) << "its setup never runs";
}

// From the store's setup on the product would count as installed: before
// the first setup runs, the stage records what it installs, with which
// choices and values, and after each setup that completed it says so; the
// front-end forgets the record as the install's last step, so the stage
// leaves it.
TEST_F(InstallStageTest, EachCompletedSetupIsRecordedBeforeTheNextOneStarts) {
  // Desktop link off and marked as toggled; both must show in the record's choices.
  GConfig->install_config.create_desktop_link = 0;
  GConfig->desktop_link_toggled = true;
  auto job = MakeJob();
  job->components() = {AddComponent("Store", kComponentStoreClient, StoreClientFiles()),
                       AddComponent("Engine", kComponentEngine, {})};
  std::vector<PendingInstall> while_set_up;
  on_setup_held_ = [&](const std::wstring&) {
    // Read while the setup's folder is held, just before that setup starts. The record therefore
    // shows how many setups had completed by then: 0 for the store, 1 for the engine.
    if (auto record = ReadPendingInstall()) while_set_up.push_back(std::move(*record));
  };

  EXPECT_EQ(job->InstallStage(), 0);
  // Reset by hand because SetUp leaves this field alone.
  GConfig->desktop_link_toggled = false;

  ASSERT_EQ(while_set_up.size(), 2u);
  EXPECT_EQ(while_set_up[0].setups_completed, 0u);
  EXPECT_EQ(while_set_up[1].setups_completed, 1u);
  const PendingInstall& first = while_set_up[0];
  EXPECT_EQ(first.form, PendingInstall::Form::kWhole);
  EXPECT_EQ(first.values.main_version, "5.1.0.0");
  EXPECT_EQ(first.values.experiment_id, "exp-7");
  EXPECT_TRUE(first.values.auto_start);
  EXPECT_EQ(first.choices.install_dir, GConfig->install_dir);
  EXPECT_EQ(first.choices.data_dir, GConfig->data_dir);
  EXPECT_FALSE(first.choices.create_desktop_link);
  EXPECT_TRUE(first.choices.create_start_menu_link);
  EXPECT_TRUE(first.choices.desktop_link_toggled);
  ASSERT_EQ(first.components.size(), 2u);
  EXPECT_EQ(first.components[1].name, "Engine");
  // After the stage the record is still there with both setups counted, since removing it is the
  // front end's step.
  const std::optional<PendingInstall> after = ReadPendingInstall();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->setups_completed, 2u);
}

// A run that continues a recorded install runs only the setups that did not
// complete, with the recorded options, and the steps after them with the
// values recorded with the list; the folder of the component set up before
// stays as it was.
TEST_F(InstallStageTest, AContinuedInstallRunsOnlyTheSetupsThatDidNotComplete) {
  // Without this trace of the store's setup, the continuation would run every setup again, as the
  // next test shows.
  MarkStoreSetUp();
  auto job = MakeJob();
  PendingInstall pending = RecordedInstall(
      {AddComponent("Store", kComponentStoreClient, StoreClientFiles()), AddComponent("Engine", kComponentEngine, {})},
      1);
  // Planted in the store's folder; it survives only if that folder is neither cleared nor
  // extracted into again.
  WriteFile(TargetFolder("Store") / L"left.txt", "from the store's setup");
  // The test hands over the record and then calls TakeOverPendingInstall, in that order, before
  // the stage runs.
  job->ContinuePendingInstall(std::move(pending));
  job->TakeOverPendingInstall();

  ASSERT_EQ(job->InstallStage(), 0) << GConfig->error_message;

  EXPECT_TRUE(SetupLines("Store").empty()) << "a completed setup is not run again";
  EXPECT_EQ(test_support::ReadFileBytes(TargetFolder("Store") / L"left.txt"), "from the store's setup");
  EXPECT_EQ(SetupLines("Engine"),
            std::vector<std::string>{R"(--install "1" --no-create-desktop-link "1" )"
                                     R"(--no-create-service "" --no-create-start-menu-link "1" )"})
      << "the recorded auto-start choice";
  EXPECT_EQ(States(), (std::vector<int32_t>{5, 6, 7}));
  ASSERT_EQ(front_end_->events().size(), 3u);
  // The one setup run is the second of two components, so progress reports 2 of 2, which is 100.
  EXPECT_EQ(front_end_->events()[1].percent, 100) << "the second of two components";
  EXPECT_EQ(ProductValue(HKEY_LOCAL_MACHINE, L"Version"), L"5.0.0.9");
  EXPECT_EQ(ProductValue(HKEY_LOCAL_MACHINE, L"ExperimentId"), L"exp-recorded");
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"ClientType", -2), 0);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kEngineOnlyUninstallKey, L"DisplayVersion", L""),
            L"5.0.0.9")
      << "the recorded engine-only install";
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetStoreSettingsKey(),
                         L"PelloraAutoStartSwitch", -1),
            0);
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"OemCounter", 0), 1);
  const std::optional<PendingInstall> after = ReadPendingInstall();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->setups_completed, 2u);
}

// What the recorded setups did is known only where they ran: when this run
// has other folders, or the product the store client's setup made has gone
// since, every setup runs again.
TEST_F(InstallStageTest, AContinuationWithOtherFoldersOrWithoutItsProductSetsUpEveryComponent) {
  const struct {
    const char* what;
    bool store_set_up;
    const wchar_t* install_dir;  // nullptr: this run's
  } cases[] = {{"the product gone", false, nullptr}, {"another install folder", true, L"D:\\Elsewhere"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.store_set_up) MarkStoreSetUp();
    // A new front end per case, so States() sees only this case's events.
    front_end_ = std::make_shared<RecordingFrontEnd>();
    auto job = MakeJob();
    PendingInstall pending = RecordedInstall({AddComponent("Store", kComponentStoreClient, StoreClientFiles()),
                                              AddComponent("Engine", kComponentEngine, {})},
                                             1);
    // Replaces the recorded install folder, so it no longer matches this run's.
    if (c.install_dir) pending.choices.install_dir = c.install_dir;
    job->ContinuePendingInstall(std::move(pending));
    job->TakeOverPendingInstall();

    ASSERT_EQ(job->InstallStage(), 0) << GConfig->error_message;

    EXPECT_EQ(SetupLines("Store").size(), 1u);
    EXPECT_EQ(SetupLines("Engine").size(), 1u);
    // Both setups ran, so there are two 6s.
    EXPECT_EQ(States(), (std::vector<int32_t>{5, 6, 6, 7}));
  }
}

// Without its setup program a component is still checked for its key files
// first, and fails as an incomplete component.
TEST_F(InstallStageTest, AStoreClientWithoutItsFilesNorSetupFailsWithTheFileName) {
  auto job = MakeJob();
  // No setup program and only a readme, so the key-file check fails first with 9, before the
  // missing setup program matters.
  job->components() = {AddComponent("Store", kComponentStoreClient, {{L"readme.txt", "no programs"}}, {}, false)};

  EXPECT_EQ(job->InstallStage(), 9);

  EXPECT_EQ(GConfig->error_message, "PelloraLauncher.exe");
}

// With its key files but no setup program, the setup cannot start: 3 with
// the system's code, logged as every failed start is.
TEST_F(InstallStageTest, AComponentWithoutItsSetupFailsToStartWithThree) {
  test_support::LogCapture log;
  auto job = MakeJob();
  // Key files present but no setup program: the check passes and the start fails.
  job->components() = {AddComponent("Store", kComponentStoreClient, StoreClientFiles(), {}, false)};

  EXPECT_EQ(job->InstallStage(), 3);

  // ERROR_FILE_NOT_FOUND is 2, the same code the log line below shows.
  EXPECT_EQ(GConfig->detail_codes[0], static_cast<int32_t>(ERROR_FILE_NOT_FOUND));
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("]: execute setup fail, code: 2\n"), std::string::npos) << text;
}

TEST_F(InstallStageTest, APluginChangedAfterItWasWrittenIsWrittenOnceMore) {
  int writes = 0;
  on_plugin_written_ = [&writes](const std::wstring& path) {
    // Only the first write gets an extra byte, so the first check fails and the second write, left
    // untouched, passes.
    if (++writes == 1) std::ofstream(fs::path(path), std::ios::binary | std::ios::app) << "x";
  };
  auto job = MakeJob();

  EXPECT_TRUE(job->ReleaseUnzipTool()) << GConfig->error_message;
  // Two writes and a zero exit code: one rewrite is allowed and recovers.
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(GConfig->exit_code.Get(), 0);
}

TEST_F(InstallStageTest, APluginThatDiffersAgainFailsWithCode8) {
  int writes = 0;
  on_plugin_written_ = [&writes](const std::wstring& path) {
    ++writes;
    // Every write is changed, so the check after the second write fails too.
    std::ofstream(fs::path(path), std::ios::binary | std::ios::app) << "x";
  };
  auto job = MakeJob();
  job->components() = {AddComponent("Engine", kComponentEngine, {})};

  // 8 with TRUST_E_BAD_DIGEST and the plug-in's path as the message.
  EXPECT_EQ(job->InstallStage(), 8);

  EXPECT_EQ(writes, 2);
  EXPECT_EQ(GConfig->detail_codes[0], static_cast<int32_t>(TRUST_E_BAD_DIGEST));
  EXPECT_EQ(GConfig->error_message, WideToUtf8(job->plugin_path()));
  // The component's folder is never created: extraction does not start without a checked plug-in.
  EXPECT_FALSE(fs::exists(TargetFolder("Engine"))) << "nothing is extracted with a plug-in that was not checked";
}

TEST_F(InstallStageTest, WithoutATemporaryFolderThePluginIsNeverWrittenBesideTheCurrentFolder) {
  const fs::path current = test_support::MakeTempFolder(L"stage-current");
  fs::path long_temp = data_;
  // Five levels of 60 characters, 'a' to 'e', add more than 300 characters to data_, beyond
  // MAX_PATH of 260. The folder is never created, so the temporary folder is unusable.
  for (int level = 0; level < 5; ++level) long_temp /= std::wstring(60, static_cast<wchar_t>(L'a' + level));
  wchar_t saved_tmp[MAX_PATH + 1] = {}, saved_temp[MAX_PATH + 1] = {}, saved_current[MAX_PATH + 1] = {};
  GetEnvironmentVariableW(L"TMP", saved_tmp, MAX_PATH + 1);
  GetEnvironmentVariableW(L"TEMP", saved_temp, MAX_PATH + 1);
  GetCurrentDirectoryW(MAX_PATH + 1, saved_current);
  // Both variables are set, because the system's temporary-folder lookup consults TMP and then
  // TEMP.
  SetEnvironmentVariableW(L"TMP", long_temp.c_str());
  SetEnvironmentVariableW(L"TEMP", long_temp.c_str());
  // The current folder is a new, empty folder, so anything the job writes there shows up in the
  // final check.
  ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));

  auto job = MakeJob();
  const bool released = job->ReleaseUnzipTool();

  // The process's current folder and environment are restored before the checks, so later tests
  // run with their own values.
  SetCurrentDirectoryW(saved_current);
  SetEnvironmentVariableW(L"TMP", saved_tmp);
  SetEnvironmentVariableW(L"TEMP", saved_temp);
  // Either no plug-in path was chosen, or the chosen path is absolute, never relative to the
  // current folder.
  EXPECT_TRUE(job->plugin_path().empty() || fs::path(job->plugin_path()).is_absolute());
  // When no place was found, the release fails and the exit code is 8.
  if (job->plugin_path().empty()) {
    EXPECT_FALSE(released);
    EXPECT_EQ(GConfig->exit_code.Get(), 8);
  }
  EXPECT_TRUE(fs::is_empty(current)) << "nothing beside the current folder";
}

// An install-only run extracts archives that an earlier download-only run
// left in a folder others can write: their digests are checked here too.
TEST_F(InstallStageTest, AnArchiveThatDiffersFromItsDigestIsNeitherExtractedNorSetUp) {
  test_support::LogCapture log;
  auto job = MakeJob();
  data::Component engine = AddComponent("Engine", kComponentEngine, {{L"engine.bin", "engine"}});
  const std::string expected = engine.md5;
  // 32 hex characters that do not match the archive's actual digest; expected keeps the real one
  // for the checks below.
  engine.md5 = "0123456789abcdef0123456789ABCDEF";
  job->components() = {engine};

  // 7 is the digest-mismatch code. detail_codes[0] is 1, error_message holds the component's URL
  // and error_message_1 the digest actually computed.
  EXPECT_EQ(job->InstallStage(), 7);

  // No Setup.exe in the folder: a component that fails the check is not extracted at all.
  EXPECT_FALSE(fs::exists(TargetFolder("Engine") / L"Setup.exe"));
  EXPECT_TRUE(SetupLines("Engine").empty()) << "its setup never runs";
  EXPECT_EQ(GConfig->detail_codes[0], 1);
  EXPECT_EQ(GConfig->error_message, engine.url);
  EXPECT_EQ(GConfig->error_message_1, expected);
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("compare md5 fail, local md5 " + expected + ", expect md5 " + engine.md5 + "\n"),
            std::string::npos)
      << text;
}

// Between the check and the extraction another program tries to put other
// bytes in the archive's place: by writing into it, and by renaming another
// archive over it. Neither may reach the extraction.
// An archive checked by the download stage (here one already present) stays
// open shared for reading only until the install stage of the same run has
// extracted it, which then does not read it a second time; a download-only
// run lets it go at once.
TEST_F(InstallStageTest, AnArchiveCheckedBeforeTheInstallStageIsHeldUntilItIsExtracted) {
  const auto writable = [](const fs::path& path) {
    // Opened for writing with every sharing flag granted, so the open fails only when a handle
    // already open does not share writing, the hold this test looks for.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return false;
    CloseHandle(writer);
    return true;
  };
  const fs::path archive = ArchivePath("Engine");
  // Packed after the path is computed; both refer to data_/Component/Engine.7z.
  const data::Component engine = AddComponent("Engine", kComponentEngine, {{L"engine.bin", "checked"}});

  GConfig->install_action = install_constants::kDownloadOnly;
  auto download_only = MakeJob();
  download_only->components() = {engine};
  // The download-only run checks the archive and lets it go at once, so a writer can still open
  // it.
  ASSERT_TRUE(download_only->CheckComponentCache());
  EXPECT_TRUE(writable(archive)) << "a download-only run holds nothing";

  GConfig->install_action = install_constants::kDownloadAndInstall;
  auto job = MakeJob();
  job->components() = {engine};
  // The same check in a download-and-install run keeps the archive open until extraction.
  ASSERT_TRUE(job->CheckComponentCache());
  EXPECT_FALSE(writable(archive)) << "nobody writes into the checked archive before it is extracted";
  // While it is held, the archive cannot be moved away either.
  EXPECT_FALSE(MoveFileExW(archive.c_str(), (data_ / L"moved.7z").c_str(), MOVEFILE_REPLACE_EXISTING));
  int checks = 0;
  on_archive_checked_ = [&](const std::wstring& path) {
    ++checks;
    EXPECT_TRUE(Names(path, archive)) << WideToUtf8(path);
    EXPECT_FALSE(writable(archive));
  };
  ASSERT_EQ(job->InstallStage(), 0) << GConfig->error_message;
  // One call means the stage checked the archive once in this run.
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(test_support::ReadFileBytes(TargetFolder("Engine") / L"engine.bin"), "checked");
  // Writable again after extraction: the hold ends there.
  EXPECT_TRUE(writable(archive)) << "let go once extracted";
}

TEST_F(InstallStageTest, AnArchiveCannotBeSwappedBetweenItsCheckAndItsExtraction) {
  // The swap: the same component with other content, packed beside it.
  const fs::path checked = ArchivePath("Engine");
  const fs::path other_archive = data_ / L"other.7z";
  // Packs the "swapped" content at the component's path first, then moves it aside as the other
  // archive.
  AddComponent("Engine", kComponentEngine, {{L"engine.bin", "swapped"}});
  fs::rename(checked, other_archive);
  auto job = MakeJob();
  // The real archive now sits at the same path. Its digest goes into the component record, so only
  // this content passes the check.
  job->components() = {AddComponent("Engine", kComponentEngine, {{L"engine.bin", "checked"}})};
  int checks = 0;
  bool written = true, renamed = true;
  on_archive_checked_ = [&](const std::wstring& path) {
    ++checks;
    EXPECT_TRUE(Names(path, checked)) << WideToUtf8(path);
    // Tries to overwrite the checked archive in place with the other archive's bytes, then to
    // rename the other archive over it.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    written = writer != INVALID_HANDLE_VALUE;
    if (written) {
      const std::string other = test_support::ReadFileBytes(other_archive);
      DWORD count = 0;
      WriteFile(writer, other.data(), static_cast<DWORD>(other.size()), &count, nullptr);
      SetEndOfFile(writer);
      CloseHandle(writer);
    }
    renamed = MoveFileExW(other_archive.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  };

  ASSERT_EQ(job->InstallStage(), 0) << GConfig->error_message;

  EXPECT_EQ(checks, 1);
  EXPECT_FALSE(written) << "nobody writes into the archive while it is used";
  EXPECT_FALSE(renamed) << "nobody replaces it";
  // Neither attempt reached the extraction: the extracted file holds "checked".
  EXPECT_EQ(test_support::ReadFileBytes(TargetFolder("Engine") / L"engine.bin"), "checked");
}

// From before its extraction until its setup program has started, the
// component's folder is held (it can be neither renamed nor replaced), and
// the setup program extracted there is held from then on: what starts is
// that very program.
TEST_F(InstallStageTest, TheExtractedSetupIsTheOneStartedAndItsFolderIsHeldUntilThen) {
  const fs::path other_program = data_ / L"Other.exe";
  // A different program placed next to the data folder, used to try replacing the extracted setup
  // program.
  fs::copy_file(test_support::ComponentStubFolder() / L"PelloraStore.exe", other_program);
  auto job = MakeJob();
  job->components() = {AddComponent("Engine", kComponentEngine, {{L"engine.bin", "engine"}})};
  bool renamed_before = true, renamed_after = true, replaced = true, written = true;
  // Runs after the digest check and before extraction, so it tests the hold on the folder before
  // anything is extracted into it.
  on_archive_checked_ = [&](const std::wstring&) { renamed_before = test_support::CanRename(TargetFolder("Engine")); };
  on_setup_held_ = [&](const std::wstring& folder) {
    EXPECT_TRUE(Names(folder, TargetFolder("Engine"))) << WideToUtf8(folder);
    renamed_after = test_support::CanRename(TargetFolder("Engine"));
    const fs::path setup = TargetFolder("Engine") / L"Setup.exe";
    replaced = MoveFileExW(other_program.c_str(), setup.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    // The temporary ScopedFileHandle closes its handle at the end of the statement, so only
    // whether the open succeeded is kept.
    written = ScopedFileHandle(CreateFileW(setup.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr))
                  .valid();
  };

  ASSERT_EQ(job->InstallStage(), 0) << GConfig->error_message;

  EXPECT_FALSE(renamed_before) << "held before its extraction";
  EXPECT_FALSE(renamed_after) << "held after its extraction";
  EXPECT_FALSE(replaced) << "the extracted setup program cannot be replaced";
  EXPECT_FALSE(written) << "nor written";
  EXPECT_EQ(SetupLines("Engine"), std::vector<std::string>{kPlainOptions}) << "the extracted setup program ran";
  // Renamable again after the setup program has started: the folder's hold ended then.
  EXPECT_TRUE(test_support::CanRename(TargetFolder("Engine"))) << "let go once its setup program started";
}

// An install-only run finds the component folder that the download-only run
// before it left: one that someone other than administrators owns is not
// adopted, and nothing in it is extracted or started.
TEST_F(InstallStageTest, AComponentFolderSomeoneElseOwnsIsNotAdopted) {
  auto job = MakeJob();
  job->components() = {AddComponent("Engine", kComponentEngine, {{L"engine.bin", "engine"}})};
  // A folder with a setup program already in it, as an earlier run could have left it.
  fs::create_directories(TargetFolder("Engine"));
  fs::copy_file(test_support::ComponentStubFolder() / L"Setup.exe", TargetFolder("Engine") / L"Setup.exe");
  // Every ownership check now fails, so the existing folder is not adopted.
  SetAdminOnlyFormCheckForTesting([](HANDLE) { return false; });

  // 5 with ERROR_FILE_NOT_FOUND as an HRESULT. The folder ends up empty, the archive is gone with
  // it, and no setup ran.
  EXPECT_EQ(job->InstallStage(), 5);

  EXPECT_EQ(GConfig->detail_codes[0], static_cast<int32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  EXPECT_FALSE(fs::exists(ArchivePath("Engine"))) << "it went with its folder";
  EXPECT_TRUE(fs::is_empty(TargetFolder("Engine")));
  EXPECT_TRUE(SetupLines("Engine").empty());
}

// Once its setup program has run, a component's folder is the product's: the
// next component's turn takes its own folder and leaves that one as it is,
// even where an existing folder would not be adopted.
TEST_F(InstallStageTest, TheNextComponentLeavesAnInstalledComponentsFolderAsItIs) {
  auto job = MakeJob();
  job->components() = {AddComponent("Store", kComponentStoreClient, StoreClientFiles()),
                       AddComponent("Engine", kComponentEngine, {{L"engine.bin", "engine"}})};
  // Rejects only a folder whose final name is Store. A check of the store's folder after its setup
  // had run would fail the stage, so success and the surviving icon show the engine's turn left
  // that folder alone.
  SetAdminOnlyFormCheckForTesting([](HANDLE folder) {
    wchar_t path[MAX_PATH * 2] = {};
    // Reads the final path of the folder handle the stage passes, in normalized form.
    const DWORD length = GetFinalPathNameByHandleW(folder, path, MAX_PATH * 2, FILE_NAME_NORMALIZED);
    return !(length > 0 && fs::path(std::wstring(path, length)).filename() == L"Store");
  });

  ASSERT_EQ(job->InstallStage(), 0) << GConfig->error_message;

  EXPECT_EQ(SetupLines("Store"), std::vector<std::string>{kPlainOptions});
  EXPECT_EQ(test_support::ReadFileBytes(TargetFolder("Store") / L"resources\\icon\\apk.ico"), "icon");
  EXPECT_EQ(SetupLines("Engine"), std::vector<std::string>{kPlainOptions});
}

// The data folder lies where every user may write: a data folder that is a
// link (a Unix symbolic link stands for a junction under Wine), or one that
// lies behind a link, is refused from the drive's root down, with a log line.
// Nothing in the folder it names, another account's, is removed, written or
// run.
TEST_F(InstallStageTest, ADataFolderThatIsOrLiesBehindALinkIsRefused) {
  const struct {
    const char* name;
    bool link_above;
  } cases[] = {{"the data folder is a link", false}, {"a folder above it is a link", true}};
  test_support::LogCapture log;
  std::vector<std::string> expected_lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GConfig->exit_code.Set(0);
    std::fill(std::begin(GConfig->detail_codes), std::end(GConfig->detail_codes), 0);
    const fs::path other_root = test_support::MakeTempFolder(L"stage-other-account");
    const fs::path theirs = other_root / L"PelloraData";
    // The other account's data folder, with a setup program and archive that must stay untouched.
    WriteFile(theirs / L"Component" / L"Engine" / L"Setup.exe", "theirs");
    WriteFile(theirs / L"Component" / L"Engine.7z", "their archive");
    const fs::path base = test_support::MakeTempFolder(L"stage-linked-data");
    fs::path data;
    if (c.link_above) {
      // The link sits above the data folder: the data path goes through base/above, which points
      // to the other account's root.
      ASSERT_TRUE(test_support::MakeFolderLink(base / L"above", other_root));
      data = base / L"above" / L"PelloraData";
    } else {
      // The data folder itself is the link, pointing straight at the other account's data folder.
      ASSERT_TRUE(test_support::MakeFolderLink(base / L"PelloraData", theirs));
      data = base / L"PelloraData";
    }
    auto job = MakeJob();
    job->components() = {AddComponent("Engine", kComponentEngine, {{L"engine.bin", "engine"}})};
    // Set after AddComponent, which packs into the fixture's own data_, so only the stage works
    // with the linked path.
    GConfig->data_dir = data.wstring();
    GConfig->component_dir = (data / L"Component").wstring();
    // Every ownership check fails, so any existing folder would be removed and made anew.
    SetAdminOnlyFormCheckForTesting([](HANDLE) { return false; });  // theirs would be made anew

    EXPECT_EQ(job->InstallStage(), 5);

    // 5 with kErrorLinkInFolderPath as an HRESULT, whichever level the link is at.
    EXPECT_EQ(GConfig->detail_codes[0], static_cast<int32_t>(HRESULT_FROM_WIN32(kErrorLinkInFolderPath)));
    EXPECT_EQ(test_support::ReadFileBytes(theirs / L"Component" / L"Engine" / L"Setup.exe"), "theirs");
    EXPECT_EQ(test_support::ReadFileBytes(theirs / L"Component" / L"Engine.7z"), "their archive");
    // Their component folder still holds exactly one entry, the setup program planted above.
    EXPECT_EQ(std::distance(fs::directory_iterator(theirs / L"Component" / L"Engine"), {}), 1) << "nothing added";
    // One log line is expected per case, naming the refused data path and the native code the test
    // expects.
    expected_lines.push_back("take folder fail, folder: " + WideToUtf8(data.wstring()) + ", native code: 4395\n");
  }
  const std::string text = log.StopAndRead();
  for (const std::string& line : expected_lines) EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

// The extraction folder an earlier run left is emptied before the archive is
// extracted into it; what cannot be removed fails the extraction with a log
// line rather than lying beside the setup program as it runs: a file someone
// holds, or a link (a Unix symbolic link under Wine, which cannot remove it
// as itself; Windows removes a link as itself and goes on). Nothing a link
// names is touched.
TEST_F(InstallStageTest, WhatCannotBeClearedFromAnExtractionFolderFailsTheExtraction) {
  enum class Planted { kHeldFile, kFileLink, kFolderLink };
  const struct {
    const char* name;
    Planted planted;
  } cases[] = {{"a file held without delete sharing", Planted::kHeldFile},
               {"a file link", Planted::kFileLink},
               {"a folder link", Planted::kFolderLink}};
  const fs::path victim_folder = test_support::MakeTempFolder(L"stage-victim");
  const fs::path victim = victim_folder / L"victim.txt";
  test_support::LogCapture log;
  int failed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GConfig->exit_code.Set(0);
    std::fill(std::begin(GConfig->detail_codes), std::end(GConfig->detail_codes), 0);
    // A new data folder per case, so one case's leftovers cannot decide the next case.
    data_ = test_support::MakeTempFolder(L"stage-data");
    GConfig->data_dir = data_.wstring();
    GConfig->component_dir = (data_ / L"Component").wstring();
    auto job = MakeJob();
    job->components() = {AddComponent("Engine", kComponentEngine, {{L"engine.bin", "engine"}})};
    WriteFile(victim, "precious");
    const fs::path link_target = test_support::MakeLinkTarget();
    // Made ahead of the stage, so the stage finds an existing extraction folder that it must clear
    // first.
    fs::create_directories(TargetFolder("Engine"));
    ScopedFileHandle holder;
    switch (c.planted) {
      case Planted::kHeldFile:
        WriteFile(TargetFolder("Engine") / L"stuck.txt", "stuck");
        // Opened with read sharing only, so deleting the file fails with a sharing violation while
        // holder is alive; it closes when this case ends.
        holder.reset(CreateFileW((TargetFolder("Engine") / L"stuck.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        break;
      case Planted::kFileLink:
        ASSERT_TRUE(test_support::MakeFileLink(TargetFolder("Engine") / L"planted.txt", victim));
        break;
      case Planted::kFolderLink:
        ASSERT_TRUE(test_support::MakeFolderLink(TargetFolder("Engine") / L"planted", link_target));
        break;
    }
    const int32_t result = job->InstallStage();

    EXPECT_EQ(test_support::ReadFileBytes(victim), "precious");
    EXPECT_TRUE(test_support::LinkTargetIntact(link_target));
    // The link target still has the two entries it started with: nothing was added through the
    // link.
    EXPECT_EQ(std::distance(fs::directory_iterator(link_target), {}), 2) << "nothing added";
    // A link removed as itself lets the stage go on and succeed; only failed cases are counted and
    // checked.
    if (c.planted != Planted::kHeldFile && result == 0) continue;  // removed as itself
    ++failed;
    // A held file fails with ERROR_SHARING_VIOLATION; a link that cannot be removed fails with
    // kErrorLinkInFolderPath. Both come as HRESULTs with code 5.
    EXPECT_EQ(result, 5);
    EXPECT_EQ(GConfig->detail_codes[0],
              static_cast<int32_t>(HRESULT_FROM_WIN32(c.planted == Planted::kHeldFile ? ERROR_SHARING_VIOLATION
                                                                                       : kErrorLinkInFolderPath)));
    EXPECT_TRUE(SetupLines("Engine").empty()) << "no setup program ran";
  }
  const std::string text = log.StopAndRead();
  size_t lines = 0;
  for (size_t at = text.find("clear folder fail, folder: "); at != std::string::npos;
       at = text.find("clear folder fail, folder: ", at + 1)) {
    ++lines;
  }
  // Exactly one "clear folder fail" line per failed case, no more and no fewer.
  EXPECT_EQ(lines, static_cast<size_t>(failed)) << text;
}
