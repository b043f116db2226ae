// The self-update's three steps against the local update service: the policy
// request and which answers mean an update, the download with its fallback,
// the bounds on a silent service, and the new installer's parameters.
#include "src/tool/self_update.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "foundation/places/temp_folders.h"
#include "foundation/text_encoding.h"
#include "src/config/global_config.h"
#include "tests/services/test_services.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

using nlohmann::json;
using test_services::Session;

namespace {

// The first segment of this path is the value the policy request is expected to carry in its
// business-id header.
constexpr char kPath[] = "/cb_gju/pckro_get_downloader_policy";

// A scripted answer for the test service: an HTTP status with a text body.
json Answer(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

// A 200 answer whose body is given as hex, so installer bytes of any value pass through the JSON
// script unchanged.
json FileAnswer(const std::string& bytes) { return {{"status", 200}, {"body_hex", HexEncode(bytes)}}; }

// Builds a successful policy answer with need_update pasted in raw, so callers pass JSON text: "1"
// gives a number, "true" a boolean and "\"1\"" a string. Example: Policy("0") yields need_update
// 0, policy_id 3, supply_id 4 and the given download_url.
std::string Policy(const std::string& need_update, const std::string& url = "https://x/i.exe") {
  return R"({"msg":"SUCCESS","data":{"need_update":)" + need_update +
         R"(,"policy_id":3,"supply_id":4,"download_url":")" + url + R"("}})";
}

class SelfUpdateTest : public testing::Test {
 protected:
  // Clears the kept download URL so no earlier test's answer decides Update(), and saves the
  // global install JSON that several tests overwrite; TearDown puts it back.
  void SetUp() override {
    SelfUpdateDownloadUrl.clear();
    saved_json_ = GConfig->install_json_copy;
  }
  void TearDown() override { GConfig->install_json_copy = saved_json_; }

  // Asks the policy endpoint of this fixture's session with the default bounds.
  bool AskPolicy() { return IsNeedSelfUpdate(session_.Url("update_https", kPath), DefaultSelfUpdateLimits()); }

  test_support::TestProduct product_;
  Session session_;
  std::string saved_json_;
};

}  // namespace

// Both values are read from the global configuration when the request body is built, so setting
// them here shapes what the service receives.
TEST_F(SelfUpdateTest, SendsTheEnvironmentTheInstallJsonAndTheVersion) {
  GConfig->install_json_copy = R"({"channel_id":3000,"app_id":"com.x"})";
  GConfig->install_config.version = "2.5.0.1";
  session_.Script(kPath, json::array({Answer(200, Policy("0"))}));

  // need_update 0 means no update, yet the answer is still read and kept.
  EXPECT_FALSE(AskPolicy());

  const auto requests = session_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // The business id repeats the first segment of the request path.
  EXPECT_EQ(requests[0].HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"cb_gju"});
  EXPECT_EQ(requests[0].HeaderValues("Content-Length"),
            std::vector<std::string>{std::to_string(requests[0].body.size())});
  // libcurl sends no Content-Type at all, while the WinHTTP fallback sends an empty one.
  EXPECT_TRUE(requests[0].HeaderValues("Content-Type").empty());
  const json body = json::parse(requests[0].body);
  // Serialising the parsed body again gives the same text only if the request was written compact,
  // without spaces.
  EXPECT_EQ(body.dump(), requests[0].body) << "compact";
  EXPECT_EQ(body.size(), 3u);
  // The install JSON travels as one string member, not as a nested object.
  EXPECT_EQ(body["report_data"], GConfig->install_json_copy);
  EXPECT_EQ(body["version"], "2.5.0.1");
  // The member count of the environment report is pinned, so adding or removing a member fails
  // this test.
  EXPECT_EQ(body["env_info"].size(), 30u);
  // The download URL is stored even though need_update was 0.
  EXPECT_EQ(SelfUpdateDownloadUrl, "https://x/i.exe") << "kept from every accepted answer";
}

TEST_F(SelfUpdateTest, OnlySuccessWithNeedUpdateOneAsksForTheNewInstaller) {
  struct Case {
    const char* what;
    std::string body;
    bool update;
  };
  // Only msg exactly "SUCCESS" with all four data members of the right type and need_update equal
  // to 1 or true asks for an update; the value 2, "1" as text, a lower-case msg, a missing member,
  // a non-text URL or a non-JSON body all mean no update.
  const Case cases[] = {
      {"need_update 1", Policy("1"), true},
      {"need_update true", Policy("true"), true},
      {"need_update 2", Policy("2"), false},
      {"need_update 0", Policy("0"), false},
      {"msg in lower case", R"({"msg":"success","data":{"need_update":1,"policy_id":0,"supply_id":0,)"
                            R"("download_url":"https://x/i.exe"}})", false},
      {"msg missing", R"({"data":{"need_update":1,"policy_id":0,"supply_id":0,"download_url":"https://x"}})", false},
      {"policy_id missing", R"({"msg":"SUCCESS","data":{"need_update":1,"supply_id":0,"download_url":"https://x"}})",
       false},
      {"download_url a number",
       R"({"msg":"SUCCESS","data":{"need_update":1,"policy_id":0,"supply_id":0,"download_url":7}})", false},
      {"need_update a text", Policy("\"1\""), false},
      {"not json", "<html/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh session per case, so each case's request count starts at zero.
    Session session;
    session.Script(kPath, json::array({Answer(200, c.body)}));
    EXPECT_EQ(IsNeedSelfUpdate(session.Url("update_https", kPath), DefaultSelfUpdateLimits()), c.update);
    // A readable 200 answer, even one that means no update, is never asked a second time.
    EXPECT_EQ(session.Requests().size(), 1u);
  }
}

TEST_F(SelfUpdateTest, LogsOnlyUnreadableAnswersAndFailedExchanges) {
  test_support::LogCapture log;
  // Three answers for three calls: a lower-case msg, an answer lacking data members and an HTTP
  // 500.
  session_.Script(kPath, json::array({Answer(200, R"({"msg":"success"})"),
                                      Answer(200, R"({"msg":"SUCCESS","data":{"need_update":1}})"),
                                      Answer(500, "down")}));

  EXPECT_FALSE(AskPolicy());
  EXPECT_FALSE(AskPolicy());
  EXPECT_FALSE(AskPolicy());

  const std::string text = log.StopAndRead();
  size_t lines = 0;
  // Counts occurrences of the log prefix; ++at moves past each match so it is not counted twice.
  for (size_t at = 0; (at = text.find("[IsNeedSelfUpdate]: ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2u) << "a lower-case msg is not logged";
  // nlohmann reports a missing object key as out_of_range 403, so members absent from data are
  // logged as a parse failure.
  EXPECT_NE(text.find("[IsNeedSelfUpdate]: json parse fail, message: [json.exception.out_of_range.403]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[IsNeedSelfUpdate]: http request fail, error_code: 0, http_code: 500\n"), std::string::npos);
  EXPECT_EQ(session_.Requests().size(), 4u) << "the failed exchange was asked once more over WinHTTP";
}

TEST_F(SelfUpdateTest, AClosedPortIsLoggedWithTheConnectError) {
  test_support::LogCapture log;
  // A port where nothing listens, so the connection itself fails rather than the exchange.
  const std::string url = "https://127.0.0.1:" + std::to_string(test_services::ClosedPort()) + kPath;

  EXPECT_FALSE(IsNeedSelfUpdate(url, DefaultSelfUpdateLimits()));

  const std::string text = log.StopAndRead();
  // 12029 is the WinHTTP error for a connection that cannot be made, so the logged line comes from
  // the fallback exchange.
  EXPECT_NE(text.find("[IsNeedSelfUpdate]: http request fail, error_code: 12029, http_code: 404\n"),
            std::string::npos)
      << text;
}

TEST_F(SelfUpdateTest, FallsBackToWinHttpOnceWhenLibcurlGetsNoAnswer) {
  // An empty 200 body counts as no answer from libcurl; the second answer is served to the WinHTTP
  // retry.
  session_.Script(kPath, json::array({Answer(200, ""), Answer(200, Policy("1"))}));

  EXPECT_TRUE(AskPolicy());

  const auto requests = session_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The WinHTTP retry identifies itself with this agent string, sends an empty Content-Type and
  // repeats the libcurl body unchanged.
  EXPECT_EQ(requests[1].HeaderValues("User-Agent"), std::vector<std::string>{"pellora_install"});
  EXPECT_EQ(requests[1].HeaderValues("Content-Type"), std::vector<std::string>{""});
  EXPECT_EQ(requests[1].body, requests[0].body);
}

TEST_F(SelfUpdateTest, ARequestThatCannotBeWrittenMeansNoUpdateAndNoRequest) {
  test_support::LogCapture log;
  // \xC3 opens a two-byte UTF-8 sequence that never ends, so serialising the request fails and no
  // body can be built.
  GConfig->install_json_copy = "{\"display_name\":\"\xC3\"}";
  session_.Script(kPath, json::array({Answer(200, Policy("1"))}));

  EXPECT_FALSE(BuildSelfUpdateRequest().has_value());
  EXPECT_FALSE(AskPolicy());

  // The failure comes before any connection is made, so the service sees nothing.
  EXPECT_TRUE(session_.Requests().empty());
  EXPECT_NE(log.StopAndRead().find("self update request fail, message: "), std::string::npos);
}

TEST_F(SelfUpdateTest, ASilentServiceHoldsTheStartUpOnlyForTheGivenTimes) {
  // The service takes the request and never answers.
  session_.Script(kPath, json::array({json{{"stall", true}}}));
  SelfUpdateLimits limits = DefaultSelfUpdateLimits();
  // Shortened bounds keep the test quick; the time check below leaves a wide margin over them.
  limits.policy_request.total_timeout_ms = 2000;
  limits.policy_fallback = WinHttpTimeouts{2000, 2000, 2000, 2000};
  const auto start = std::chrono::steady_clock::now();

  EXPECT_FALSE(IsNeedSelfUpdate(session_.Url("update_https", kPath), limits));

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // At least one request per transport shows each of them timed out on its own.
  EXPECT_GE(session_.Requests().size(), 2u) << "libcurl and WinHTTP each gave up";
}

TEST_F(SelfUpdateTest, TheDefaultBoundsKeepASilentServiceUnderAMinute) {
  const SelfUpdateLimits limits = DefaultSelfUpdateLimits();
  // Every bound must be set and positive, or a silent service could hold the start-up with no
  // limit.
  EXPECT_GT(limits.policy_request.total_timeout_ms, 0);
  EXPECT_GT(limits.policy_fallback.receive_ms, 0);
  EXPECT_GT(limits.policy_fallback.resolve_ms, 0);
  // libcurl as a whole, then up to three WinHTTP attempts each waiting for the answer.
  EXPECT_LE(limits.policy_request.total_timeout_ms + 3 * limits.policy_fallback.receive_ms, 60000);
  EXPECT_GT(limits.download.stall_timeout_ms, 0);
  EXPECT_GT(limits.download_fallback.receive_ms, 0);
  // Both the policy request and the download are limited to HTTPS.
  EXPECT_TRUE(limits.policy_request.https_only);
  EXPECT_TRUE(limits.download.https_only);
}

TEST_F(SelfUpdateTest, DownloadsTheInstallerIntoAFolderOfItsOwnInTheTemporaryFolder) {
  test_support::LogCapture log;  // also gives this test a temporary folder of its own
  const std::string installer = "MZ installer bytes";
  session_.Script("/new.exe", json::array({FileAnswer(installer)}));
  SelfUpdateDownloadUrl = session_.Url("update_https", "/new.exe");

  ASSERT_TRUE(Update());

  const std::filesystem::path path = SelfUpdateInstallerPath;
  // The installer lands in a self-update subfolder of the product's temporary folder.
  EXPECT_EQ(path.parent_path(), std::filesystem::path(GetTempProductDir(0)) / L"self-update");
  const std::wstring name = path.filename().wstring();
  ASSERT_EQ(name.rfind(L"pellora_installer_", 0), 0u) << WideToUtf8(name);
  // 18 is the length of the "pellora_installer_" prefix and 4 that of ".exe"; for
  // "pellora_installer_42.exe", 24 characters, the middle is "42".
  const std::wstring number = name.substr(18, name.size() - 18 - 4);
  // The middle must be one to four decimal digits.
  EXPECT_TRUE(!number.empty() && number.size() <= 4 && number.find_first_not_of(L"0123456789") == std::wstring::npos);
  EXPECT_EQ(name.substr(name.size() - 4), L".exe");
  EXPECT_EQ(test_support::ReadFileBytes(path), installer);
}

// Another program of the user tries to put its own program in the new
// installer's place between the download and the start: by writing into it
// and by renaming it away. (Renaming its folder away fails on Windows too,
// while the folder is held, but Wine does not refuse that.)
TEST_F(SelfUpdateTest, TheNewInstallerCannotBeReplacedUntilItIsStarted) {
  test_support::LogCapture log;
  session_.Script("/new.exe", json::array({FileAnswer("MZ new installer")}));
  SelfUpdateDownloadUrl = session_.Url("update_https", "/new.exe");

  ASSERT_TRUE(Update());

  const std::filesystem::path path = SelfUpdateInstallerPath;
  // Opening with every share mode fails only if a handle already open on the file refuses write
  // sharing, which Update() must still be holding.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "opened for writing";
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  const std::wstring aside = path.wstring() + L".aside";
  // MoveFile fails likewise while an open handle refuses delete sharing.
  EXPECT_FALSE(MoveFileW(path.c_str(), aside.c_str())) << "renamed";
  // The downloaded bytes are unchanged after both attempts.
  EXPECT_EQ(test_support::ReadFileBytes(path), "MZ new installer");
}

// A link put where the new installer's folder belongs is never followed: the
// download never lands in the folder it points at.
TEST_F(SelfUpdateTest, ALinkInPlaceOfTheInstallersFolderIsNotFollowed) {
  test_support::LogCapture log;
  // A folder outside the product, made the target of a link planted where the self-update folder
  // belongs.
  const std::filesystem::path outside = test_support::MakeLinkTarget();
  const std::filesystem::path folder = std::filesystem::path(GetTempProductDir(0)) / L"self-update";
  ASSERT_TRUE(test_support::MakeFolderLink(folder, outside));
  session_.Script("/new.exe", json::array({FileAnswer("MZ new installer")}));
  SelfUpdateDownloadUrl = session_.Url("update_https", "/new.exe");

  // The result is not asserted, because under Wine the link cannot be replaced and the update
  // fails.
  const bool updated = Update();

  EXPECT_TRUE(test_support::LinkTargetIntact(outside));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(outside)) ++entries;
  // The target keeps only the entries it was made with; an installer written through the link
  // would add one.
  EXPECT_EQ(entries, 2u) << "nothing downloaded into the folder the link points at";
  // Windows removes the link and makes the folder; Wine cannot remove the
  // Unix link that stands for one, and then there is no update.
  if (updated) {
    // When the update succeeds, the link has been replaced by a real folder holding the installer.
    EXPECT_FALSE(test_support::IsLink(folder));
    EXPECT_EQ(test_support::ReadFileBytes(SelfUpdateInstallerPath), "MZ new installer");
  }
}

TEST_F(SelfUpdateTest, ADownloadLibcurlCannotFinishIsTakenFromWinHttp) {
  test_support::LogCapture log;
  // libcurl gets the 503 and gives up; WinHTTP is then served the file.
  session_.Script("/new.exe", json::array({Answer(503, "busy"), FileAnswer("installer")}));
  SelfUpdateDownloadUrl = session_.Url("update_https", "/new.exe");

  ASSERT_TRUE(Update());

  EXPECT_EQ(test_support::ReadFileBytes(SelfUpdateInstallerPath), "installer");
  const auto requests = session_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].HeaderValues("User-Agent"), std::vector<std::string>{"pellora_install"});
}

TEST_F(SelfUpdateTest, FailedDownloadsAndAddressesOtherThanHttpsAreLogged) {
  test_support::LogCapture log;
  session_.Script("/new.exe", json::array({Answer(404, "gone")}));
  // A plain http address on the same session, which Update() must refuse without sending a
  // request.
  const std::string plain = session_.PutFile("new.exe", "installer");

  SelfUpdateDownloadUrl = session_.Url("update_https", "/new.exe");
  EXPECT_FALSE(Update());
  SelfUpdateDownloadUrl = plain;
  EXPECT_FALSE(Update());
  SelfUpdateDownloadUrl.clear();
  // An empty URL is refused the same way, and the log shows an empty address.
  EXPECT_FALSE(Update());

  EXPECT_EQ(session_.Requests().size(), 2u) << "libcurl and WinHTTP, and nothing for the other two";
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("[Update]: http download fail, error_code: 0, http_code: 404\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Update]: http download refused, not an https url: " + plain + "\n"), std::string::npos);
  EXPECT_NE(text.find("[Update]: http download refused, not an https url: \n"), std::string::npos);
}

TEST(SelfUpdateParameters, TheNewInstallerGetsThisRunsArgumentsAndDisableSelfUpdate) {
  struct Case {
    std::wstring command_line;
    std::wstring parameters;
  };
  // The first token, the program path, is dropped, runs of spaces between arguments become one,
  // quoted text keeps its quotes and escapes, and the disable option is appended last with a
  // trailing space even when the line already carries one.
  const Case cases[] = {
      {L"\"C:\\Users\\u\\Downloads\\PelloraInstaller.exe\"", L"--disable-self-update \"1\" "},
      {L"PelloraInstaller.exe --mode=2  --force-channel 3000",
       L"--mode=2 --force-channel 3000 --disable-self-update \"1\" "},
      {L"\"C:\\a b\\PelloraInstaller.exe\" --download-directory \"D:\\Kro Files\\\\\" --disable-self-update=0",
       L"--download-directory \"D:\\Kro Files\\\\\" --disable-self-update=0 --disable-self-update \"1\" "},
      {L"PelloraInstaller.exe --from-source \"{\\\"a\\\":\\\"b c\\\"}\"",
       L"--from-source \"{\\\"a\\\":\\\"b c\\\"}\" --disable-self-update \"1\" "},
      // An unterminated quote ends with the line; the added option stays apart.
      {L"PelloraInstaller.exe --from \"9", L"--from 9 --disable-self-update \"1\" "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdatedInstallerParameters(c.command_line), c.parameters) << WideToUtf8(c.command_line);
  }
}

TEST(DownloaderPolicy, ReadsNumbersOrBooleansAndRequiresEveryMember) {
  // true reads as 1, false as 0, and 7.9 truncates to 7.
  const auto policy = json::parse(R"({"need_update":true,"policy_id":7.9,"supply_id":false,"download_url":"u"})")
                          .get<DownloaderPolicy>();
  EXPECT_EQ(policy.need_update, 1);
  EXPECT_EQ(policy.policy_id, 7);
  EXPECT_EQ(policy.supply_id, 0);
  EXPECT_EQ(policy.download_url, "u");
  // A member that is present but null throws type_error, while an absent member throws
  // out_of_range.
  EXPECT_THROW(json::parse(R"({"need_update":1,"policy_id":1,"supply_id":null,"download_url":"u"})")
                   .get<DownloaderPolicy>(),
               json::type_error);
  EXPECT_THROW(json::parse(R"({"need_update":1,"policy_id":1,"supply_id":1})").get<DownloaderPolicy>(),
               json::out_of_range);
}
