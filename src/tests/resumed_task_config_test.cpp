#include "src/config/resumed_task_config.h"

#include <gtest/gtest.h>

#include <string>

// A saved task sets the app install and the user's choices; what decides
// which product is installed, from where, and what runs, it cannot set.
TEST(ResumedTaskConfig, OnlyTheAppInstallAndTheUsersChoicesAreTaken) {
  const nlohmann::json task = {
      {"app_id", "com.game"},
      {"app_type", 1},
      {"display_name", "Game"},
      {"channel_id", 3001},
      {"build_id", 7},
      {"source_trace", "trace"},
      {"client_type", 2},
      {"install_mode", 1},
      {"pullup_type", 0},
      {"app_pullup_type", 2},
      {"install_priority", 1},
      {"auto_start_market", 0},
      {"create_desktop_link", false},
      {"create_start_menu_link", 1},
      {"report_info", {{"k", "v"}}},
      {"extra_info", {{"apk_channel", "c"}}},
      {"client_pseudo_protocol", "pellora://app/callApp?pkgname=com.game&extra=%7B%7D"},
      // Not a resume's to set.
      {"version", "9.9.9.9"},
      {"pellora_main_version", "..\\..\\Windows"},
      {"carousel_image_url", {"https://example.invalid/a.png"}},
      {"auto_authorize", 1},
      {"unknown_member", "x"},
  };
  nlohmann::json expected = task;
  for (const char* refused : {"version", "pellora_main_version", "carousel_image_url", "auto_authorize", "unknown_member"}) {
    expected.erase(refused);
  }
  EXPECT_EQ(ResumableTaskFields(task), expected);
}

TEST(ResumedTaskConfig, MembersOfTheWrongTypeAreDropped) {
  const nlohmann::json task = {{"app_id", 5}, {"channel_id", "3001"}, {"report_info", "text"}, {"install_mode", 2}};
  EXPECT_EQ(ResumableTaskFields(task), (nlohmann::json{{"install_mode", 2}}));
  for (const nlohmann::json& not_an_object : {nlohmann::json(nullptr), nlohmann::json("{}"), nlohmann::json::array()}) {
    EXPECT_EQ(ResumableTaskFields(not_an_object), nlohmann::json::object()) << not_an_object;
  }
}

// Only the flags of an app install with the environment check come from a
// task; the engine-only and uninstall flags stay the run's own.
TEST(ResumedTaskConfig, TheControlCodeKeepsOnlyTheAppInstallFlags) {
  struct Case {
    nlohmann::json value;
    nlohmann::json kept;  // null: dropped
  };
  const Case cases[] = {
      {5, 5}, {15, 5}, {8, 0}, {2, 0}, {4.7, 4}, {-1, nullptr}, {"5", nullptr}, {4294967296.0, nullptr},
  };
  for (const Case& c : cases) {
    const nlohmann::json fields = ResumableTaskFields({{"ctrl_code", c.value}});
    if (c.kept.is_null()) {
      EXPECT_FALSE(fields.contains("ctrl_code")) << c.value;
    } else {
      EXPECT_EQ(fields.value("ctrl_code", nlohmann::json()), c.kept) << c.value;
    }
  }
}

// The store is started with the pseudo-protocol on its command line, and a
// running store gets it as a message: from a task it is outside text, kept
// only as a plain URI of the store.
TEST(ResumedTaskConfig, ThePseudoProtocolIsKeptOnlyAsAPlainStoreUri) {
  struct Case {
    std::string uri;
    bool kept;
  };
  const Case cases[] = {
      {"pellora://client/windowActive?kro_downloader_channel_id=1&silent=0", true},
      {"", true},  // none: the run builds its own
      {"pellora://", false},
      {"https://example.invalid/", false},
      {"file:///C:/Windows/System32/cmd.exe", false},
      {"pellora://app\" --silent \"x", false},
      {"pellora://app x", false},
      {"pellora://app\\..\\x", false},
      {"pellora://app\n--option", false},
      {"pellora://app|calc", false},
      {"pellora://app/\xc3\xa9", false},
      {"pellora://" + std::string(4096, 'a'), false},
      {"pellora://" + std::string(4086, 'a'), true},
  };
  for (const Case& c : cases) {
    const nlohmann::json fields = ResumableTaskFields({{"client_pseudo_protocol", c.uri}});
    EXPECT_EQ(fields.contains("client_pseudo_protocol"), c.kept) << c.uri;
    EXPECT_EQ(IsPlainStoreUri(c.uri), c.kept && !c.uri.empty()) << c.uri;
  }
}
