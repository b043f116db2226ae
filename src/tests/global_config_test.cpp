#include "src/config/global_config.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<GlobalConfig> Parsed(std::vector<std::wstring> args) {
  args.insert(args.begin(), L"PelloraInstaller.exe");
  auto config = std::make_unique<GlobalConfig>(args);
  config->ParseCmd();
  config->ParseRid();
  return config;
}

}  // namespace

TEST(GlobalConfig, DefaultsBeforeStartUp) {
  const auto config = Parsed({});
  EXPECT_EQ(config->flags, 0u);
  EXPECT_EQ(config->exit_code.Get(), 0);
  EXPECT_EQ(config->disk_strategy, -1);
  EXPECT_EQ(config->install_config.channel_id, 2000u);
  EXPECT_EQ(config->install_config.pullup_type, 1);
  EXPECT_FALSE(config->show_install_tips);
}

TEST(GlobalConfig, OptionsTable) {
  struct Case {
    std::vector<std::wstring> args;
    std::function<void(const GlobalConfig&)> check;
  };
  const Case cases[] = {
      {{L"--mode=2"}, [](const GlobalConfig& c) { EXPECT_EQ(c.install_config.install_mode, 2); }},
      {{L"--mode", L"2"}, [](const GlobalConfig& c) { EXPECT_EQ(c.install_config.install_mode, 2); }},
      {{L"--mode=two"}, [](const GlobalConfig& c) { EXPECT_EQ(c.install_config.install_mode, 0); }},
      {{L"--app-install-mode", L"--mode=1"},
       [](const GlobalConfig& c) {
         EXPECT_EQ(c.flags, 0u);
         EXPECT_EQ(c.install_config.install_mode, 0);
       }},
      {{L"--app-install-mode=0"}, [](const GlobalConfig& c) { EXPECT_EQ(c.flags, 4u); }},
      {{L"--from=9"}, [](const GlobalConfig& c) { EXPECT_EQ(c.from, 9); }},
      {{L"--force-channel=3000"}, [](const GlobalConfig& c) { EXPECT_EQ(c.install_config.channel_id, 3000u); }},
      {{L"--show-install-tips=5"}, [](const GlobalConfig& c) { EXPECT_TRUE(c.show_install_tips); }},
      {{L"--disable-self-update=1", L"--full-install=3"},
       [](const GlobalConfig& c) {
         EXPECT_TRUE(c.disable_self_update);
         EXPECT_TRUE(c.full_install);
       }},
      {{L"--download-directory=D:\\dl"}, [](const GlobalConfig& c) { EXPECT_EQ(c.component_dir, L"D:\\dl"); }},
      {{L"--app-id=com.\u4E2D", L"--sdk-product=Wareden", L"--window-config={\"a\":1}"},
       [](const GlobalConfig& c) {
         EXPECT_EQ(c.install_config.app_id, "com.\xE4\xB8\xAD");
         EXPECT_EQ(c.sdk_product, "Wareden");
         EXPECT_EQ(c.window_config, "{\"a\":1}");
       }},
      {{L"--pullup-type=3", L"--auto-start-market=0", L"--client-type=2", L"--create-desktop-link=0",
        L"--create-start-menu-link=0", L"--auto-authorize=1"},
       [](const GlobalConfig& c) {
         EXPECT_EQ(c.install_config.pullup_type, 3);
         EXPECT_EQ(c.install_config.auto_start_market, 0u);
         EXPECT_EQ(c.install_config.client_type, 2);
         EXPECT_EQ(c.install_config.create_desktop_link, 0u);
         EXPECT_EQ(c.install_config.create_start_menu_link, 0u);
         EXPECT_EQ(c.install_config.auto_authorize, 1u);
       }},
      {{L"--engine-type=4", L"--install-action=1", L"--install-ui=1"},
       [](const GlobalConfig& c) {
         EXPECT_EQ(c.engine_type, 4);
         EXPECT_EQ(c.install_action, 1);
         EXPECT_EQ(c.install_ui, 1);
       }},
      {{L"--launch-proc-name", L"x"}, [](const GlobalConfig& c) { EXPECT_EQ(c.install_config.install_mode, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    c.check(*Parsed(c.args));
  }
}

TEST(GlobalConfig, ShowInstallTipsZeroClearsAnEarlierTrue) {
  auto config = Parsed({L"--show-install-tips=0"});
  config->show_install_tips = true;
  config->ParseCmd();
  EXPECT_FALSE(config->show_install_tips);
}

TEST(GlobalConfig, RecommendIdFromThePseudoProtocol) {
  EXPECT_EQ(Parsed({L"--pseudo-protocol=kro://open?rid=77&x=1"})->rid, "77");
  EXPECT_EQ(Parsed({L"--pseudo-protocol=kro://open?x=1"})->rid, "");
  auto unchanged = Parsed({});
  unchanged->rid = "kept";
  unchanged->ParseRid();
  EXPECT_EQ(unchanged->rid, "kept");
}

TEST(GlobalConfig, InstallerOptionsFromFlags) {
  EXPECT_EQ(nlohmann::json(InstallerOptionsFromFlags(5)).dump(),
            R"({"is_relate_engine":false,"is_request_envtest":true,"is_show_progress":true})");
  EXPECT_EQ(nlohmann::json(InstallerOptionsFromFlags(2)).dump(),
            R"({"is_relate_engine":true,"is_request_envtest":false,"is_show_progress":false})");
}

TEST(GlobalConfig, AppTaskAndSdkSourceClassification) {
  struct Case {
    std::string app_id;
    int32_t app_pullup_type;
    bool app_task;
  };
  const Case cases[] = {
      {"", 0, false},
      {"com.pckrosdk.install.anything", 0, false},
      {"x", 2, false},
      {"x", 0, true},
      {"com.pckrosdk.installer", 0, true},
  };
  const InstallConfig saved = GConfig->install_config;
  for (const auto& c : cases) {
    GConfig->install_config.app_id = c.app_id;
    GConfig->install_config.app_pullup_type = c.app_pullup_type;
    EXPECT_EQ(IsAppTask(), c.app_task) << c.app_id << " " << c.app_pullup_type;
  }
  GConfig->install_config.source_trace = "PckroSdk";
  EXPECT_TRUE(IsFromPckroSdk());
  GConfig->install_config.source_trace = "pckrosdk";
  EXPECT_FALSE(IsFromPckroSdk());
  GConfig->install_config = saved;
}
