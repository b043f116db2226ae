#include "src/impl/installer_messages.h"

#include <gtest/gtest.h>

#include <chrono>

#include "src/config/global_config.h"
#include "src/impl/installer_message_handlers.h"
#include "src/tests/job_test_support.h"
#include "tests/support/test_product.h"

using nlohmann::json;
using namespace installer_messages;

TEST(InstallerMessages, AnAppStateWithoutOptionalKeysKeepsItsDefaults) {
  RecordingFrontEnd front_end;
  const json body = {{"app_id", "a"},         {"state", "s"},         {"progress", "p"},
                     {"completed_size", "1"}, {"total_size", "2"},    {"download_speed", "3"},
                     {"is_installing_engine", false}};
  ASSERT_TRUE(HandleAppState(front_end, body));
  json with_optionals = body;
  with_optionals["app_type"] = 4.0;
  with_optionals["engine_name"] = "e";
  with_optionals["unknown"] = nullptr;
  ASSERT_TRUE(HandleAppState(front_end, with_optionals));

  const auto states = front_end.app_states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].app_id, "a");
  EXPECT_EQ(states[0].download_speed, "3");
  EXPECT_FALSE(states[0].is_installing_engine);
  EXPECT_EQ(states[0].app_type, 0);
  EXPECT_EQ(states[0].engine_name, "");
  EXPECT_FALSE(states[0].error_code.has_value());
  EXPECT_EQ(states[1].app_type, 4);
  EXPECT_EQ(states[1].engine_name, "e");
}

TEST(InstallerMessages, ControlCommandsKeepAbsentIdsEmpty) {
  RecordingFrontEnd front_end;
  ASSERT_TRUE(HandleInstallCtrl(front_end, {{"code", 1}}));
  ASSERT_TRUE(HandleInstallCtrl(front_end, {{"code", 2}, {"app_id", "x"}, {"source", "y"}}));
  const auto ctrls = front_end.ctrls();
  ASSERT_EQ(ctrls.size(), 2u);
  EXPECT_EQ(ctrls[0].code, 1);
  EXPECT_FALSE(ctrls[0].app_id.has_value());
  EXPECT_FALSE(ctrls[0].source.has_value());
  EXPECT_EQ(ctrls[1].app_id, "x");
  EXPECT_EQ(ctrls[1].source, "y");
}

TEST(InstallerMessages, ParameterChangesReachTheFrontEnd) {
  RecordingFrontEnd front_end;
  ASSERT_TRUE(HandleInstallerParams(front_end, {{"app_id", "a"}, {"pseudo_protocol", "pellora://x"}}));
  ASSERT_TRUE(HandleInstallerParams(front_end, {{"app_id", "a"}, {"pseudo_protocol", "p"}, {"show", true}}));
  const auto params = front_end.params();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].pseudo_protocol, "pellora://x");
  EXPECT_FALSE(params[0].show.has_value());
  EXPECT_EQ(params[1].show, true);
}

TEST(InstallerMessages, EnvironmentResultsBecomeEventsOrAHeartbeat) {
  RecordingFrontEnd front_end;
  const int64_t before = EnvCheckHeartbeatTime;
  ASSERT_TRUE(HandleCheckEnvironmentResult(front_end, {{"result", 1}}));
  EXPECT_GT(EnvCheckHeartbeatTime.load(), before);
  EXPECT_TRUE(front_end.events().empty());

  ASSERT_TRUE(HandleCheckEnvironmentResult(front_end, {{"result", 2}}));
  ASSERT_TRUE(HandleCheckEnvironmentResult(front_end, {{"result", 3}}));
  ASSERT_TRUE(HandleCheckEnvironmentResult(front_end, {{"result", 4}}));
  ASSERT_TRUE(HandleCheckEnvironmentResult(front_end, {{"result", 4}, {"msg", "no vt"}}));
  ASSERT_TRUE(HandleCheckEnvironmentResult(front_end, {{"result", 7}}));
  const auto events = front_end.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].state, kEventEnvCheckCancelled);
  EXPECT_EQ(events[1].state, kEventEnvCheckPassed);
  EXPECT_EQ(events[2].state, kEventEnvCheckFailed);
  EXPECT_FALSE(events[2].message.has_value());
  EXPECT_EQ(events[3].message, "no vt");
}

TEST(InstallerMessages, MalformedBodiesAreDroppedWithTheirRecordsName) {
  test_support::LogCapture log;
  RecordingFrontEnd front_end;
  const json app_state = {{"app_id", "a"},         {"state", "s"},      {"progress", "p"},
                          {"completed_size", "1"}, {"total_size", "2"}, {"download_speed", "3"},
                          {"is_installing_engine", true}};
  json null_app_type = app_state;
  null_app_type["app_type"] = nullptr;
  json numeric_progress = app_state;
  numeric_progress["progress"] = 5;
  json numeric_flag = app_state;
  numeric_flag["is_installing_engine"] = 1;
  EXPECT_FALSE(HandleAppState(front_end, null_app_type));
  EXPECT_FALSE(HandleAppState(front_end, numeric_progress));
  EXPECT_FALSE(HandleAppState(front_end, numeric_flag));
  EXPECT_FALSE(HandleAppState(front_end, json::array()));
  EXPECT_FALSE(HandleInstallCtrl(front_end, {{"code", "2"}}));
  EXPECT_FALSE(HandleInstallCtrl(front_end, {{"code", true}}));
  EXPECT_FALSE(HandleInstallCtrl(front_end, {{"code", 2}, {"source", nullptr}}));
  EXPECT_FALSE(HandleInstallerParams(front_end, {{"app_id", "a"}}));
  EXPECT_FALSE(HandleInstallerParams(front_end, {{"app_id", "a"}, {"pseudo_protocol", "p"}, {"show", "yes"}}));
  EXPECT_FALSE(HandleCheckEnvironmentResult(front_end, {{"result", 4}, {"msg", 3}}));
  EXPECT_FALSE(HandleCheckEnvironmentResult(front_end, nullptr));
  EXPECT_TRUE(front_end.app_states().empty());
  EXPECT_TRUE(front_end.ctrls().empty());
  EXPECT_TRUE(front_end.params().empty());
  EXPECT_TRUE(front_end.events().empty());

  const std::string text = log.StopAndRead();
  const auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("]: Json parse error, please check InstallerAppInstallState, [json.exception."), 4u) << text;
  EXPECT_EQ(count("]: Json parse error, please check InstallCtrl, [json.exception.type_error.302] type must be "),
            3u);
  EXPECT_EQ(count("]: Json parse error, please check InstallerParams, "), 2u);
  EXPECT_EQ(count("]: Json parse error, please check CheckEnvironmentResultMessage, "), 2u);
  EXPECT_EQ(count("]: InstallParamsChange: {\"app_id\":\"a\"}\n"), 1u);
  EXPECT_EQ(count("]: check envrionment: {\"msg\":3,\"result\":4}\n"), 1u);
  EXPECT_EQ(count("]: check envrionment: null\n"), 1u);
}

TEST(InstallerMessages, AStopRequestStopsOnlyTheSameChannel) {
  RecordingFrontEnd front_end;
  GConfig->install_config.app_id = "com.app";
  GConfig->sdk_product = "Wareden";
  const json requests[] = {{{"channel_id", 2001}}, nullptr, json::object(), {{"channel_id", "2000"}},
                           {{"channel_id", 2000}}};
  for (const auto& request : requests) EXPECT_TRUE(RespondStopDownload(front_end, request).is_null());
  const auto ctrls = front_end.ctrls();
  ASSERT_EQ(ctrls.size(), 1u) << "only the request for channel 2000";
  EXPECT_EQ(ctrls[0].code, InstallCtrl::kStop);
  EXPECT_EQ(ctrls[0].app_id, "com.app");
  EXPECT_EQ(ctrls[0].source, "Wareden");

  GConfig->install_config.channel_id.reset();
  EXPECT_TRUE(RespondStopDownload(front_end, nullptr).is_null());
  EXPECT_EQ(front_end.ctrls().size(), 2u) << "no channel on either side matches";
  GConfig->install_config.channel_id = 2000;
  GConfig->install_config.app_id = std::string();
  GConfig->sdk_product.clear();
}
