/*
 * Tests the install progress record: the exact JSON of a built installer record, the package name
 * that download-only installs use, which statuses ToPersistedAppStatus keeps and as what, and that
 * optional parts appear only when set.
 */
#include "foundation/records/app_status.h"

#include <gtest/gtest.h>

TEST(AppStatus, InstallerRecordHasExactlyItsKeys) {
  const AppStatus status = BuildAppStatus("Installing", false, "", "com.app", "77", 0, "1", "3");
  // nlohmann::json's default object sorts its keys, so the dump is in alphabetical order. Unset
  // optionals such as code, first_launch and progress_info are absent.
  EXPECT_EQ(nlohmann::json(status).dump(),
            R"({"actualPkgname":"","completedLength":"1","downloadSpeed":"","engineProgress":false,)"
            R"("gameType":0,"installing_market":true,"notify_source":2,"percent":"","pkgname":"com.app",)"
            R"("recommend_id":"77","source":"","status":"Installing","totalLength":"3"})");
}

TEST(AppStatus, DownloadOnlyNamesThePackageAfterTheSdkProduct) {
  // A percent of 12.5 formats with six decimals as "12.500000", while the 0 in the first test
  // gives "".
  const AppStatus status = BuildAppStatus("active", true, "x", "com.app", "", 12.5f, "", "");
  EXPECT_EQ(status.pkgname, "com.pckrosdk.install.x");
  EXPECT_EQ(status.source, "x");
  EXPECT_EQ(status.percent, "12.500000");
}

TEST(AppStatus, PersistedStatesTable) {
  struct Case {
    const char* status;
    const char* kept;  // nullptr: not kept
  };
  // Lasting states map to "Installed" or "paused" and transient ones give no value. The match is
  // case-sensitive, so "installed" is not kept while "Installed" is.
  const Case cases[] = {{"Installed", "Installed"}, {"paused", "paused"},     {"NeedUpdate", "Installed"},
                        {"LaunchError", "Installed"}, {"complete", "paused"}, {"active", "paused"},
                        {"error", "paused"},         {"InstallError", "paused"}, {"INIT", nullptr},
                        {"removed", nullptr},        {"installed", nullptr}};
  for (const auto& c : cases) {
    AppStatus status;
    status.status = c.status;
    status.pkgname = "p";
    const auto kept = ToPersistedAppStatus(status);
    if (c.kept) {
      ASSERT_TRUE(kept.has_value()) << c.status;
      EXPECT_EQ(kept->status, c.kept);
      EXPECT_EQ(kept->pkgname, "p");
    } else {
      EXPECT_FALSE(kept.has_value()) << c.status;
    }
  }
}

TEST(AppStatus, OptionalPartsAreWrittenOnlyWhenSet) {
  AppStatus status;
  status.progress_info = AppStatusProgressInfo{50.5f, 10, 20, 3};
  // An otherwise empty AppletReportInfo with only appname set must write just that one key.
  status.applet_report_info = AppletReportInfo{};
  status.applet_report_info->appname = "A";
  const nlohmann::json json = status;
  EXPECT_EQ(json.at("progress_info").dump(),
            R"({"completed_length":10,"download_speed":3,"percent":50.5,"total_length":20})");
  EXPECT_EQ(json.at("applet_report_info").dump(), R"({"appname":"A"})");
  EXPECT_FALSE(json.contains("code"));
}
