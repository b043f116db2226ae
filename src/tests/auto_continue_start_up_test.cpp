// The start-up of a run begun at logon with auto-continue-install, through
// the real reading of the configuration: this test program carries an
// install configuration appended to its own file, as an installer does
// (resuming_installer_config.json, appended by the build), and a task is
// planted where an earlier run's window leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/report/reporter.h"
#include "foundation/executable_path.h"
#include "foundation/places/admin_only_folder.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "src/boot/config_sources.h"
#include "src/boot/initialize.h"
#include "src/config/global_config.h"
#include "src/tests/product_registry_fixture.h"
#include "src/tool/auto_continue_install.h"

namespace {

using nlohmann::json;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"PelloraInstaller";
constexpr wchar_t kAutoContinue[] = L"--auto-continue-install=1";
// The configuration of the app install that the earlier run's window saved.
constexpr char kTaskConfig[] =
    R"({"app_id":"com.resumed","channel_id":3001,"ctrl_code":5,"display_name":"Resumed","install_mode":2,)"
    R"("pullup_type":2,"report_info":{"task":2},"version":"9.9.9.9"})";

struct Reported {
  std::string event;
  pellora_report::ReportParams params;
};

struct StartUp {
  std::unique_ptr<GlobalConfig> config;
  bool started = false;
};

class AutoContinueStartUp : public ProductRegistryTest {
 protected:
  void SetUp() override {
    ProductRegistryTest::SetUp();
    ASSERT_TRUE(ReadInstallConfig(GetExePath()).has_value()) << "the build appends a configuration to this program";
    // The task folder reads as the administrators-only folder an elevated
    // run leaves on Windows; Wine keeps no access list, so its own reading
    // would refuse every folder.
    SetAdminOnlyFormCheckForTesting([](HANDLE) { return true; });
    pellora_report::Reporter::Instance().SetSinkForTesting(
        [this](const std::string& event, const pellora_report::ReportParams& params) {
          if (event == "auto_continue_install") reports.push_back({event, params});
        });
  }
  void TearDown() override {
    pellora_report::Reporter::Instance().SetSinkForTesting({});
    SetAdminOnlyFormCheckForTesting(nullptr);
    RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, kRunKey, {kRunValue});
    ProductRegistryTest::TearDown();
  }

  std::filesystem::path TaskFile() const { return data_folder() / L"continue_install_task" / L"task.json"; }

  // The task file and the logon entry, as an earlier run's window leaves them.
  void PlantTask(int32_t count, const std::string& config = kTaskConfig) {
    std::filesystem::create_directories(TaskFile().parent_path());
    std::ofstream(TaskFile(), std::ios::binary) << json(ContinueInstallTaskInfo{count, config, "", 0}).dump();
    RegWriteString(HKEY_CURRENT_USER, RegView::k64, kRunKey, kRunValue,
                   L"\"launcher.exe\" --auto-continue-install \"1\" --from \"9\"");
  }
  std::optional<ContinueInstallTaskInfo> TaskOnDisk() const {
    if (!std::filesystem::exists(TaskFile())) return std::nullopt;
    return json::parse(test_support::ReadFileBytes(TaskFile())).get<ContinueInstallTaskInfo>();
  }
  static bool LogonEntryExists() {
    return RegReadString(HKEY_CURRENT_USER, RegView::k64, kRunKey, kRunValue, L"") != L"";
  }

  // The start-up's reading of the configuration for a run with these
  // options after its program name.
  static StartUp Start(std::vector<std::wstring> options) {
    options.insert(options.begin(), L"PelloraInstaller.exe");
    StartUp run{std::make_unique<GlobalConfig>(options)};
    run.started = run.config->Init();
    return run;
  }

  std::vector<std::string> Actions() const {
    std::vector<std::string> actions;
    for (const Reported& report : reports) actions.push_back(report.params.at("action"));
    return actions;
  }

  std::vector<Reported> reports;
};

}  // namespace

// A task is for the first or the second resume in a row; any other count
// ends the start-up without taking anything of it. Either way the logon
// entry goes, so no installer starts again at the next logon.
TEST_F(AutoContinueStartUp, OnlyTheFirstAndTheSecondResumeAreTaken) {
  struct Case {
    int32_t count;
    bool resumed;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}}) {
    SCOPED_TRACE(c.count);
    reports.clear();
    PlantTask(c.count);

    const StartUp run = Start({kAutoContinue});

    EXPECT_EQ(run.started, c.resumed);
    EXPECT_FALSE(LogonEntryExists());
    EXPECT_EQ(ResumedTask().has_value(), c.resumed);
    EXPECT_TRUE(run.config->fetch_app_detail);
    if (c.resumed) {
      EXPECT_EQ(run.config->resumed_task_count, c.count);
      EXPECT_EQ(run.config->install_config.app_id, "com.resumed");
      EXPECT_EQ(ResumedTask().value_or(ContinueInstallTaskInfo{}).installer_param, kTaskConfig);
      EXPECT_FALSE(std::filesystem::exists(TaskFile())) << "each task drives one resume";
      ASSERT_EQ(Actions(), (std::vector<std::string>{"3", "1"})) << "read, then removed";
      EXPECT_EQ(reports[1].params.at("result"), "0") << "the task file was deleted";
      EXPECT_EQ(reports[1].params.at("extra_code"), "0");
    } else {
      EXPECT_EQ(run.config->resumed_task_count, 0);
      EXPECT_NE(run.config->install_config.app_id, "com.resumed");
      EXPECT_EQ(run.config->install_json, "") << "neither the task's nor the own configuration is read";
      ASSERT_EQ(Actions(), (std::vector<std::string>{"3", "5"})) << "read, then refused";
      EXPECT_EQ(reports[1].params.at("result"), "0");
    }
    for (const Reported& report : reports) {
      EXPECT_EQ(report.params.at("count"), std::to_string(c.count));
      EXPECT_EQ(report.params.at("pkgname"), "com.resumed");
    }
    std::filesystem::remove(TaskFile());
  }
}

// The task's members are merged over the installer's own configuration; the
// from-source option's JSON goes over both, the command line over all. What
// a task may not set (the version here) stays the installer's own.
TEST_F(AutoContinueStartUp, TheTaskGoesOverTheOwnConfigurationAndUnderTheOptions) {
  PlantTask(2);

  const StartUp run =
      Start({kAutoContinue, L"--from-source={\"display_name\":\"From source\",\"report_info\":{\"from\":3}}",
             L"--pullup-type=0"});

  ASSERT_TRUE(run.started);
  const InstallConfig& config = run.config->install_config;
  EXPECT_EQ(config.version, "2.0.0.0");
  EXPECT_EQ(config.app_id, "com.resumed");
  EXPECT_EQ(config.channel_id, 3001u);
  EXPECT_EQ(config.install_mode, 2);
  EXPECT_EQ(config.build_id, 41u) << "the own, which the task does not name";
  EXPECT_EQ(config.display_name, "From source");
  EXPECT_EQ(config.pullup_type, 0);
  EXPECT_EQ(config.report_info, (json{{"own", 1}, {"task", 2}, {"from", 3}}));
  EXPECT_EQ(config.ctrl_code, 15u);
  EXPECT_EQ(run.config->flags, 15u);
  EXPECT_EQ(run.config->install_json_copy, run.config->install_json);
  const json text = json::parse(run.config->install_json);
  EXPECT_EQ(text.value("version", ""), "2.0.0.0");
  EXPECT_EQ(text.value("display_name", ""), "From source");
  // The product is not installed: the resumed channel and configuration are
  // recorded with it.
  const std::wstring key = MultiInst::Instance().product_key();
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, key, L"ChannelId", 0), 3001);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key, L"InstallSource", L""),
            Utf8ToWide(run.config->install_json));
}

// The installer's own configuration asks for an engine-only install that is
// uninstalled when abandoned (10): a task sets only the flags of its app
// install (1 and 4); the app-install-mode option still adds 4.
TEST_F(AutoContinueStartUp, TheRunKeepsItsOwnFlagsBesideTheTasks) {
  struct Case {
    std::string task;
    std::vector<std::wstring> options;
    uint32_t flags;
  };
  const Case cases[] = {
      {R"({"app_id":"com.resumed","ctrl_code":5})", {}, 15},
      {R"({"app_id":"com.resumed","ctrl_code":1})", {}, 11},
      {R"({"app_id":"com.resumed","ctrl_code":0})", {}, 10},
      {R"({"app_id":"com.resumed","ctrl_code":2})", {}, 10},
      {R"({"app_id":"com.resumed"})", {}, 10},
      {R"({"app_id":"com.resumed","ctrl_code":1})", {L"--app-install-mode=1"}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    PlantTask(1, c.task);
    std::vector<std::wstring> options = c.options;
    options.push_back(kAutoContinue);

    const StartUp run = Start(options);

    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.config->flags, c.flags);
  }
}

// A resumed run that hands over to a newer installer saves its task again,
// with its count and text, before the newer one starts; that one, started
// with the run's options, resumes it in the run's place.
TEST_F(AutoContinueStartUp, ANewerInstallerResumesTheTaskInPlaceOfTheRun) {
  PlantTask(2);
  const StartUp first = Start({kAutoContinue});
  ASSERT_TRUE(first.started);
  ASSERT_FALSE(std::filesystem::exists(TaskFile()));

  std::optional<ContinueInstallTaskInfo> at_launch;
  EXPECT_TRUE(HandOverToUpdatedInstaller([&] {
    at_launch = TaskOnDisk();
    return true;
  }));

  ASSERT_TRUE(at_launch.has_value());
  EXPECT_EQ(at_launch->count, 2);
  EXPECT_EQ(at_launch->installer_param, kTaskConfig);
  const StartUp second = Start({kAutoContinue, L"--disable-self-update=1"});
  ASSERT_TRUE(second.started);
  EXPECT_EQ(second.config->resumed_task_count, 2);
  EXPECT_EQ(second.config->install_json, first.config->install_json);
  EXPECT_FALSE(std::filesystem::exists(TaskFile())) << "the task drove one resume";
}

// When the newer installer does not start, the run goes on with its task:
// the copy saved for the other is removed again.
TEST_F(AutoContinueStartUp, WhenTheNewerInstallerDoesNotStartTheTaskStaysTheRuns) {
  PlantTask(1);
  ASSERT_TRUE(Start({kAutoContinue}).started);
  reports.clear();

  bool saved_at_launch = false;
  EXPECT_FALSE(HandOverToUpdatedInstaller([&] {
    saved_at_launch = std::filesystem::exists(TaskFile());
    return false;
  }));

  EXPECT_TRUE(saved_at_launch);
  EXPECT_FALSE(std::filesystem::exists(TaskFile()));
  EXPECT_EQ(Actions(), (std::vector<std::string>{"2", "1"})) << "saved, then removed";
}

// A reading of the configuration without auto-continue-install resumes no
// task, whatever an earlier reading took, and hands none over.
TEST_F(AutoContinueStartUp, ARunThatResumesNothingHandsNoTaskOver) {
  PlantTask(1);
  ASSERT_TRUE(Start({kAutoContinue}).started);

  const StartUp plain = Start({});

  ASSERT_TRUE(plain.started);
  EXPECT_FALSE(ResumedTask().has_value());
  EXPECT_EQ(plain.config->resumed_task_count, 0);
  EXPECT_EQ(plain.config->install_config.app_id, "com.own");
  bool task_at_launch = true;
  EXPECT_TRUE(HandOverToUpdatedInstaller([&] {
    task_at_launch = std::filesystem::exists(TaskFile());
    return true;
  }));
  EXPECT_FALSE(task_at_launch);
}
