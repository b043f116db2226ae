#include "src/config/install_config.h"

#include <gtest/gtest.h>

using nlohmann::json;

TEST(InstallConfig, ValueTypesTable) {
  struct Case {
    const char* text;
    bool throws;
  };
  const Case cases[] = {
      {R"({"channel_id": 3000.7})", false},
      {R"({"channel_id": true})", true},
      {R"({"auto_start_market": false})", false},
      {R"({"ctrl_code": true})", false},
      {R"({"install_mode": true})", true},
      {R"({"install_mode": "2"})", true},
      {R"({"install_mode": null})", true},
      {R"({"app_id": 5})", true},
      {R"({"carousel_image_url": ["a", 1]})", true},
      {R"({"report_info": null})", false},
      {R"({"unknown": {}})", false},
  };
  for (const auto& c : cases) {
    InstallConfig config;
    if (c.throws) {
      EXPECT_THROW(from_json(json::parse(c.text), config), json::type_error) << c.text;
    } else {
      EXPECT_NO_THROW(from_json(json::parse(c.text), config)) << c.text;
    }
  }
}

TEST(InstallConfig, NumbersTheFieldCannotHoldAreRefused) {
  for (const char* text : {R"({"channel_id": -1})", R"({"channel_id": 1e20})", R"({"ctrl_code": 4294967296})",
                           R"({"install_mode": -2147483649})", R"({"install_mode": 1e300})",
                           R"({"client_type": -1e400})", R"({"create_desktop_link": -0.5})"}) {
    InstallConfig config;
    EXPECT_THROW(from_json(json::parse(text), config), json::out_of_range) << text;
  }
  InstallConfig config;
  from_json(json::parse(R"({"channel_id": 18446744073709551615, "install_mode": -2147483648})"), config);
  EXPECT_EQ(config.channel_id, UINT64_MAX);
  EXPECT_EQ(config.install_mode, INT32_MIN);
}

TEST(InstallConfig, ReadsNumbersAndFlagsAsTheInstallerUsesThem) {
  InstallConfig config;
  from_json(json::parse(R"({"channel_id":3000.7,"auto_start_market":false,"ctrl_code":true,
      "install_mode":2,"app_id":"com.x","carousel_image_url":["u1","u2"],"report_info":{"k":1}})"),
            config);
  EXPECT_EQ(config.channel_id, 3000u);
  EXPECT_EQ(config.auto_start_market, 0u);
  EXPECT_EQ(config.ctrl_code, 1u);
  EXPECT_EQ(config.install_mode, 2);
  EXPECT_EQ(config.app_id, "com.x");
  EXPECT_EQ(config.carousel_image_url, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(config.report_info, json::parse(R"({"k":1})"));
  EXPECT_EQ(config.build_id, 0u) << "absent keys keep their values";
}

TEST(InstallConfig, NonObjectHoldsNoKeys) {
  InstallConfig config;
  from_json(json::parse("[1,2]"), config);
  from_json(json(), config);
  EXPECT_EQ(config.channel_id, 2000u);
}

TEST(InstallConfig, DefaultRecordWritesEveryKeyButReportInfoAndAutoAuthorize) {
  const json written = InstallConfig();
  EXPECT_EQ(written.dump(),
            R"({"app_id":"","app_pullup_type":0,"app_type":0,"auto_start_market":1,"build_id":0,)"
            R"("carousel_image_url":[],"channel_id":2000,"client_pseudo_protocol":"","client_type":-1,)"
            R"("create_desktop_link":1,"create_start_menu_link":1,"ctrl_code":0,"display_name":"",)"
            R"("install_mode":0,"install_priority":0,"pellora_main_version":"1.0.0.0","pullup_type":1,)"
            R"("source_trace":"","version":"1.0.0.0"})");
  InstallConfig with_report;
  with_report.report_info = json::parse(R"({"a":"b"})");
  EXPECT_EQ(json(with_report).at("report_info"), json::parse(R"({"a":"b"})"));
}

TEST(InstallConfig, RoundTripKeepsEveryField) {
  InstallConfig config;
  from_json(json::parse(R"({"channel_id":7,"build_id":9,"source_trace":"PckroSdk","version":"2.0.0.1",
      "client_type":3,"pellora_main_version":"3.0.91.0","ctrl_code":5,"app_type":1,"app_id":"a",
      "display_name":"D","auto_start_market":0,"create_desktop_link":0,"create_start_menu_link":0,
      "client_pseudo_protocol":"kro://x?rid=1","carousel_image_url":["c"],"install_mode":1,"pullup_type":3,
      "app_pullup_type":2,"install_priority":4,"report_info":[1]})"),
            config);
  InstallConfig again;
  from_json(json(config), again);
  EXPECT_EQ(json(again), json(config));
  EXPECT_EQ(json(config).size(), 20u);
}
