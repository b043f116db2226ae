// The component-update request against the local update service: the request
// it sends, its retries and fallback, the codes it leaves, and which answers
// it accepts.
#include "src/tool/update_fetcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text_encoding.h"
#include "report/trovel_client.h"
#include "src/config/global_config.h"
#include "tests/services/test_services.h"
#include "tests/support/test_product.h"

using nlohmann::json;
using test_services::Session;

namespace {

constexpr char kPath[] = "/v3/pckro_client_update";

json Answer(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

const char kValidAnswer[] =
    R"({"code":0,"msg":"ok","data":{"version":"3.1.0","exp_id":"e9","components":[)"
    R"({"size":123,"type":1,"name":"KroStore","url":"https://cdn.example.test/a.7z","md5":"AB","version":"3.1"},)"
    R"({"size":9,"type":2,"name":"Engine","url":"http://cdn.example.test/b.7z","md5":"cd","version":"5.0"}]}})";

class UpdateFetcherTest : public testing::Test {
 protected:
  void SetUp() override { ResetResult(); }
  void TearDown() override { ResetResult(); }

  void ResetResult() { failure_ = {}; }
  // The detail codes of the failure handed back, 0 for those it leaves alone.
  std::vector<int32_t> DetailCodes() const {
    std::vector<int32_t> codes;
    for (const auto& detail : failure_.details) codes.push_back(detail.value_or(0));
    return codes;
  }
  // Keeps the failure handed back; gives the list.
  std::optional<data::ClientUpdateInfo> Keep(ComponentListAnswer answer) {
    failure_ = answer.failure;
    return std::move(answer.info);
  }

  // Requests with a fixed record, so the body sent can be compared byte for byte.
  std::optional<data::ClientUpdateInfo> Request() {
    return Keep(RequestClientUpdateInfo(request_, session_.Url("update_https", kPath),
                                        [this](int ms) { pauses_.push_back(ms); }));
  }

  test_support::TestProduct product_;
  Session session_;
  ClientUpdateRequest request_;
  std::vector<int> pauses_;
  JobFailure failure_;
};

}  // namespace

TEST_F(UpdateFetcherTest, SendsTheRecordAsCompactJsonWithTheServiceHeaders) {
  GConfig->install_config.channel_id = (1ull << 32) + 3000;
  request_ = MakeClientUpdateRequest();
  session_.Script(kPath, json::array({Answer(200, kValidAnswer)}));

  const auto info = Request();

  ASSERT_TRUE(info.has_value());
  const auto requests = session_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, BuildClientUpdateRequest(request_).dump());
  EXPECT_EQ(sent.HeaderValues("Content-Length"), std::vector<std::string>{std::to_string(sent.body.size())});
  EXPECT_EQ(sent.HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"cb_gju"});
  EXPECT_TRUE(sent.HeaderValues("Content-Type").empty());

  const json body = json::parse(sent.body);
  EXPECT_EQ(body.dump(), sent.body) << "compact, keys in order";
  EXPECT_EQ(body.size(), 5u);
  EXPECT_EQ(body["guid"], TrovelClient::TrovelDeviceId());
  EXPECT_EQ(body["scene"], 2);
  EXPECT_EQ(body["supply_channel"], 3000) << "the low 32 bits of the channel";
  EXPECT_TRUE(body["supply_channel"].is_number_unsigned());
  EXPECT_EQ(body["oem_type"], 0);
  EXPECT_EQ(body["env_info"].size(), 30u);
  EXPECT_EQ(body["env_info"]["guid"], TrovelClient::TrovelDeviceId());

  EXPECT_EQ(info->version, "3.1.0");
  EXPECT_EQ(info->exp_id, "e9");
  ASSERT_EQ(info->components.size(), 2u);
  EXPECT_EQ(info->components[0].name, "KroStore");
  EXPECT_EQ(info->components[1].type, kComponentEngine);
  EXPECT_EQ(failure_.code, 0);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(UpdateFetcherTest, RetriesFifteenTimesPausingTwoSecondsAfterEachThenAsksOnceOverWinHttp) {
  test_support::LogCapture log;
  // An empty 200 counts as a failed call like an error status; the sixteenth
  // request is the WinHTTP one.
  json answers = json::array({Answer(200, "")});
  for (int i = 1; i < 15; ++i) answers.push_back(Answer(500 + i % 4, "busy"));
  answers.push_back(Answer(200, kValidAnswer));
  session_.Script(kPath, answers);

  const auto info = Request();

  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(pauses_, std::vector<int>(15, 2000)) << "the last failed call is followed by a pause too";
  const auto requests = session_.Requests();
  ASSERT_EQ(requests.size(), 16u);
  EXPECT_TRUE(requests[14].HeaderValues("User-Agent").empty());
  EXPECT_EQ(requests[15].HeaderValues("User-Agent"), std::vector<std::string>{"pellora_install"});
  EXPECT_EQ(requests[15].body, requests[0].body);
  EXPECT_EQ(requests[15].HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"cb_gju"});
  EXPECT_EQ(failure_.code, 0) << "no failure once WinHTTP got the answer";
  EXPECT_EQ(DetailCodes(), (std::vector<int32_t>{0, 0, 0, 0}));

  const std::string text = log.StopAndRead();
  size_t attempts = 0;
  for (size_t at = 0; (at = text.find("retry update api, http code: ", at)) != std::string::npos; ++at) ++attempts;
  EXPECT_EQ(attempts, 15u);
  EXPECT_NE(text.find("retry update api, http code: 200 error code: 0 url: " + session_.Url("update_https", kPath)),
            std::string::npos);
  EXPECT_NE(text.find("curl post error, httpcode 502, errorcode 0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("winhttp post error"), std::string::npos);
}

TEST_F(UpdateFetcherTest, WhenEveryCallFailsTheDetailCodesHoldTheLastOfEachClient) {
  test_support::LogCapture log;
  json answers = json::array();
  for (int i = 0; i < 15; ++i) answers.push_back(Answer(503, "down"));
  answers.push_back(Answer(502, "gateway"));
  session_.Script(kPath, answers);

  EXPECT_FALSE(Request().has_value());

  EXPECT_EQ(failure_.code, kInstRequestComponentsFailed);
  EXPECT_EQ(DetailCodes(), (std::vector<int32_t>{503, 0, 502, 0}));
  EXPECT_EQ(session_.Requests().size(), 16u) << "nothing after the WinHTTP call";
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("curl post error, httpcode 503, errorcode 0\n"), std::string::npos);
  EXPECT_NE(text.find("winhttp post error, httpcode 502, errorcode 0\n"), std::string::npos);
}

TEST_F(UpdateFetcherTest, TransportErrorsAreKeptAsErrorCodes) {
  test_support::LogCapture log;
  const int closed = test_services::ClosedPort();
  const std::string url = "https://127.0.0.1:" + std::to_string(closed) + kPath;

  EXPECT_FALSE(Keep(RequestClientUpdateInfo(request_, url, [this](int ms) { pauses_.push_back(ms); })).has_value());

  EXPECT_EQ(failure_.code, kInstRequestComponentsFailed);
  EXPECT_EQ(pauses_.size(), 15u);
  EXPECT_EQ(DetailCodes()[0], 0);
  EXPECT_EQ(DetailCodes()[1], 7) << "CURLE_COULDNT_CONNECT";
  EXPECT_EQ(DetailCodes()[2], 404) << "WinHTTP's status when no response came";
  EXPECT_EQ(DetailCodes()[3], 12029) << "ERROR_WINHTTP_CANNOT_CONNECT";
  EXPECT_NE(log.StopAndRead().find("winhttp post error, httpcode 404, errorcode 12029\n"), std::string::npos);
}

TEST_F(UpdateFetcherTest, EnvironmentTextThatIsNotUtf8GoesOutConverted) {
  // The vendor library's identifier and a processor brand in the ANSI code
  // page: the request is still written and sent.
  request_.env_info.vesko = "id-\xFF";
  request_.env_info.cpu_model = "Intel\xAE Core";
  session_.Script(kPath, json::array({Answer(200, kValidAnswer)}));

  EXPECT_TRUE(Request().has_value());

  const auto requests = session_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const json body = json::parse(requests[0].body);
  EXPECT_EQ(body["env_info"]["vesko"], WideToUtf8(AnsiToWide("id-\xFF")));
  EXPECT_EQ(body["env_info"]["cpu_model"], WideToUtf8(AnsiToWide("Intel\xAE Core")));
}

TEST_F(UpdateFetcherTest, RequestTextThatIsNotUtf8Gives104AndSendsNothing) {
  test_support::LogCapture log;
  request_.guid = "\xFF";
  session_.Script(kPath, json::array({Answer(200, kValidAnswer)}));

  EXPECT_FALSE(Request().has_value());

  EXPECT_EQ(failure_.code, kInstRequestJsonFailed);
  EXPECT_TRUE(session_.Requests().empty());
  EXPECT_NE(log.StopAndRead().find("post data json dump fail, message: "), std::string::npos);
}

// Every answer that arrived is judged once and never retried.
TEST_F(UpdateFetcherTest, AcceptsOnlyAWellFormedNonEmptySafeList) {
  const std::string component =
      R"("size":1,"type":1,"name":"KroStore","url":"https://cdn.example.test/a.7z","md5":"ab","version":"1")";
  auto data = [](const std::string& components, const std::string& extra = "") {
    return R"({"version":"1.0")" + extra + R"(,"components":[)" + components + "]}";
  };
  auto answer = [](const std::string& code, const std::string& data_text) {
    return R"({"code":)" + code + R"(,"data":)" + data_text + "}";
  };
  const std::string good = data("{" + component + "}");
  auto with = [&](const std::string& replaced, const std::string& by) {
    std::string text = component;
    text.replace(text.find(replaced), replaced.size(), by);
    return answer("0", data("{" + text + "}"));
  };
  const std::string long_name = R"("name":")" + std::string(65, 'k') + "\"";
  const std::string longest_name = R"("name":")" + std::string(64, 'k') + "\"";
  struct Case {
    const char* what;
    std::string body;
    int32_t exit_code;
  };
  const Case cases[] = {
      {"valid", answer("0", good), 0},
      {"code 0.0 equals 0", answer("0.0", good), 0},
      {"code as text", answer(R"("0")", good), 6},
      {"code not 0", answer("1001", good), 6},
      {"code null", answer("null", good), 6},
      {"code missing", R"({"data":)" + good + "}", 6},
      {"not json", "<html>busy</html>", 6},
      {"not an object", "[0]", 6},
      {"data missing", R"({"code":0})", 6},
      {"data null", answer("0", "null"), 6},
      {"empty list", answer("0", data("")), 6},
      {"components not a list", answer("0", R"({"version":"1.0","components":{}})"), 6},
      {"version a number", answer("0", R"({"version":1,"components":[]})"), 6},
      {"exp_id null", answer("0", data("{" + component + "}", R"(,"exp_id":null)")), 6},
      {"exp_id a text", answer("0", data("{" + component + "}", R"(,"exp_id":"e1")")), 0},
      {"size a boolean", with(R"("size":1)", R"("size":true)"), 6},
      {"size a text", with(R"("size":1)", R"("size":"1")"), 6},
      {"type a text", with(R"("type":1)", R"("type":"1")"), 6},
      {"size negative", with(R"("size":1)", R"("size":-1)"), 6},
      {"size a negative fraction", with(R"("size":1)", R"("size":-0.5)"), 6},
      {"size beyond 64 bits", with(R"("size":1)", R"("size":1e20)"), 6},
      {"size infinite", with(R"("size":1)", R"("size":1e400)"), 6},
      {"size largest", with(R"("size":1)", R"("size":18446744073709551615)"), 0},
      {"type beyond 32 bits", with(R"("type":1)", R"("type":4294967297)"), 6},
      {"type far below", with(R"("type":1)", R"("type":-1e300)"), 6},
      {"md5 null", with(R"("md5":"ab")", R"("md5":null)"), 6},
      {"version missing", with(R"(,"version":"1")", ""), 6},
      {"url not web", with("https://cdn.example.test/a.7z", "file:///C:/Windows/a.7z"), 6},
      {"url without scheme", with("https://cdn.example.test/a.7z", "cdn.example.test/a.7z"), 6},
      {"name with a path", with(R"("name":"KroStore")", R"("name":"..\\Windows")"), 6},
      {"name with a slash", with(R"("name":"KroStore")", R"("name":"a/b")"), 6},
      {"name with a drive", with(R"("name":"KroStore")", R"("name":"C:x")"), 6},
      {"name a device", with(R"("name":"KroStore")", R"("name":"nul.txt")"), 6},
      {"name dot dot", with(R"("name":"KroStore")", R"("name":"..")"), 6},
      {"name empty", with(R"("name":"KroStore")", R"("name":"")"), 6},
      {"name too long", with(R"("name":"KroStore")", long_name), 6},
      {"name of 64", with(R"("name":"KroStore")", longest_name), 0},
      {"nested too deep", answer("0", data("{" + component + R"(,"extra":)" + std::string(200000, '[') +
                                                std::string(200000, ']') + "}")),
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetResult();
    Session session;
    session.Script(kPath, json::array({Answer(200, c.body)}));
    int pauses = 0;

    const auto info =
        Keep(RequestClientUpdateInfo(request_, session.Url("update_https", kPath), [&](int) { ++pauses; }));

    EXPECT_EQ(info.has_value(), c.exit_code == 0);
    EXPECT_EQ(failure_.code, c.exit_code);
    EXPECT_EQ(DetailCodes(), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(session.Requests().size(), 1u);
    EXPECT_EQ(pauses, 0);
  }
}

TEST_F(UpdateFetcherTest, ReadsFractionsAndAnAbsentExperimentId) {
  session_.Script(kPath, json::array({Answer(200, R"({"code":0,"data":{"version":"1.0","components":[)"
                                                  R"({"size":123.7,"type":2.9,"name":"Engine","url":"HTTPS://x/e.7z",)"
                                                  R"("md5":"ab","version":"5"}]}})")}));

  const auto info = Request();

  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->exp_id.has_value());
  EXPECT_EQ(info->components[0].size, 123u);
  EXPECT_EQ(info->components[0].type, kComponentEngine);
}

TEST_F(UpdateFetcherTest, ARejectedAnswerLogsTheUrlTheHeaderAndTheBody) {
  test_support::LogCapture log;
  session_.Script(kPath, json::array({Answer(200, R"({"code":"0"})"), Answer(200, "not json")}));
  const std::string url = session_.Url("update_https", kPath);

  EXPECT_FALSE(Request().has_value());
  EXPECT_FALSE(Request().has_value());

  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("]: response check fail, url:" + url + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("]: response check fail, http header:HTTP/1.1 200 OK\r\n"), std::string::npos);
  EXPECT_NE(text.find("]: response check fail, http response:{\"code\":\"0\"}\n"), std::string::npos);
  EXPECT_NE(text.find("]: json parse fail, [json.exception.parse_error"), std::string::npos);
}

// The server chooses the size of what it answers: the log keeps the start of
// a long refused body, cut between characters, and its size.
TEST_F(UpdateFetcherTest, ALongRejectedBodyIsLoggedInPart) {
  test_support::LogCapture log;
  std::string body = R"({"code":1,"pad":")";
  while (body.size() < 200000) body += "\xC3\xA9";  // two bytes each, the first at an odd offset
  body += R"("})";
  session_.Script(kPath, json::array({Answer(200, body)}));

  EXPECT_FALSE(Request().has_value());

  const std::string text = log.StopAndRead();
  const std::string marker = "]: response check fail, http response:";
  const std::size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos) << text.substr(0, 2000);
  const std::size_t begin = at + marker.size();
  const std::string logged = text.substr(begin, text.find('\n', begin) - begin);
  EXPECT_EQ(logged, body.substr(0, 4095) + "... (" + std::to_string(body.size()) + " bytes)");
}
