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
  EXPECT_EQ(ResumableTaskFields(task, nlohmann::json::object()), expected);
}

TEST(ResumedTaskConfig, MembersOfTheWrongTypeAreDropped) {
  const nlohmann::json task = {{"app_id", 5}, {"channel_id", "3001"}, {"report_info", "text"}, {"install_mode", 2}};
  EXPECT_EQ(ResumableTaskFields(task, nlohmann::json::object()), (nlohmann::json{{"install_mode", 2}}));
  for (const nlohmann::json& not_an_object : {nlohmann::json(nullptr), nlohmann::json("{}"), nlohmann::json::array()}) {
    EXPECT_EQ(ResumableTaskFields(not_an_object, {{"app_id", "own"}}), nlohmann::json::object()) << not_an_object;
  }
}

// Only the flags of an app install with the environment check (1 and 4) come
// from a task; engine only (2), uninstall when abandoned (8) and any other
// flag stay the resuming run's own, as its own configuration has them.
TEST(ResumedTaskConfig, TheControlCodeTakesOnlyTheAppInstallFlagsFromTheTask) {
  const nlohmann::json none;  // the member is absent
  struct Case {
    nlohmann::json own;
    nlohmann::json task;
    nlohmann::json resumed;  // null: the task sets no control code, the run's own stays
  };
  const Case cases[] = {
      {none, 5, 5},
      {0, 15, 5},
      {10, 5, 15},
      {10, 0, 10},
      {15, 0, 10},
      {15, 4, 14},
      {2, 1, 3},
      {8, 4, 12},
      {7, 8, 2},    // a task sets neither engine only nor uninstall when abandoned
      {10, 2, 10},  // nor takes them away
      {0x30, 5, 0x35},
      {0xFFFFFFF0u, 1, 0xFFFFFFF1u},
      {true, 4, 4},
      {4.9, 1, 1},
      {"10", 5, 5},  // an own code the reader cannot take counts as none
      {-2, 5, 5},
      {10, 4.7, 14},
      // A task without a control code it can read sets none of it.
      {10, none, nullptr},
      {10, -1, nullptr},
      {10, "5", nullptr},
      {10, 4294967296.0, nullptr},
      {10, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("own " + c.own.dump() + ", task " + c.task.dump());
    nlohmann::json own = {{"app_id", "own"}};
    if (!c.own.is_null()) own["ctrl_code"] = c.own;
    nlohmann::json task = nlohmann::json::object();
    if (!c.task.is_null()) task["ctrl_code"] = c.task;
    const nlohmann::json fields = ResumableTaskFields(task, own);
    if (c.resumed.is_null()) {
      EXPECT_FALSE(fields.contains("ctrl_code"));
    } else {
      EXPECT_EQ(fields.value("ctrl_code", nlohmann::json()), c.resumed);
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
    const nlohmann::json fields = ResumableTaskFields({{"client_pseudo_protocol", c.uri}}, nlohmann::json::object());
    EXPECT_EQ(fields.contains("client_pseudo_protocol"), c.kept) << c.uri;
    EXPECT_EQ(IsPlainStoreUri(c.uri), c.kept && !c.uri.empty()) << c.uri;
  }
}
