// The recall request as it goes out, the lenient reading of its answer, and
// the support-group settings read from the answer's content.
#include "common/data/recall_client.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/data/support_group.h"
#include "report/trovel_client.h"
#include "tests/services/test_services.h"
#include "tests/support/test_product.h"

using nlohmann::json;
using test_services::RecordedRequest;
using test_services::Session;

namespace {

constexpr char kPath[] = "/pckroopen/pckro_recall";

json Answer(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

// {"queue":[{"items":[{"fieldS": field}]}]}
std::string RecallAnswer(const json& field) {
  return json{{"queue", json::array({{{"items", json::array({{{"fieldS", field}}})}}})}}.dump();
}

std::string GroupAnswer(const std::string& content) { return RecallAnswer({{"content", content}}); }

// The position of the only header of that name.
size_t OnlyHeader(const RecordedRequest& request, const std::string& name) {
  size_t found = request.headers.size();
  for (size_t i = 0; i < request.headers.size(); ++i) {
    if (request.headers[i].first != name) continue;
    EXPECT_EQ(found, request.headers.size()) << "second header " << name;
    found = i;
  }
  EXPECT_LT(found, request.headers.size()) << "no header " << name;
  return found;
}

std::string RequestId(const std::string& body) {
  const std::string marker = "\"requestId\":\"";
  const size_t at = body.find(marker);
  return at == std::string::npos ? std::string() : body.substr(at + marker.size(), 36);
}

}  // namespace

TEST(RecallRequest, TheBodyAndTheHeadersGoOutByteForByteInOrder) {
  Session session;
  session.Script(kPath, json::array({Answer(200, RecallAnswer({{"value", 7}}))}));
  const json condition = {{"scene", {{"repStr", {"x"}}}}};

  const auto first = FetchKroRecall("SomeCommand", "somebid", condition, session.Url("update_https", kPath));
  const auto second = FetchKroRecall("SomeCommand", "somebid", condition, session.Url("update_https", kPath));

  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, json({{"value", 7}}));
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kPath);
  const std::string id = RequestId(request.body);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << id;
  EXPECT_NE(RequestId(requests[1].body), id) << "a new request id each time";
  EXPECT_EQ(request.body, R"({"condition":{"bid":"somebid","listS":{"scene":{"repStr":["x"]}}},)"
                          R"("reqHead":{"cmd":"SomeCommand","expSceneIds":"92403","requestId":")" +
                              id + R"(","userInfo":{"guid":")" + TrovelClient::TrovelDeviceId() + R"("}}})");

  const size_t type = OnlyHeader(request, "Content-Type");
  const size_t length = OnlyHeader(request, "Content-Length");
  const size_t business = OnlyHeader(request, "Ziv-Access-Businessid");
  EXPECT_EQ(length, type + 1);
  EXPECT_EQ(business, length + 1);
  EXPECT_EQ(request.headers[type].second, "application/json");
  EXPECT_EQ(request.headers[length].second, std::to_string(request.body.size()));
  EXPECT_EQ(request.headers[business].second, "somebid");
}

TEST(RecallRequest, MissingMembersReadAsNullOtherFaultsAsNothing) {
  Session session;
  const std::string url = session.Url("update_https", kPath);
  const struct {
    const char* name;
    json answer;
    std::optional<json> field;
  } cases[] = {
      {"no queue", Answer(200, "{}"), json()},
      {"empty queue", Answer(200, R"({"queue":[]})"), json()},
      {"no fieldS", Answer(200, R"({"queue":[{"items":[{}]}]})"), json()},
      {"a string result", Answer(200, RecallAnswer("text")), json("text")},
      {"queue is an object", Answer(200, R"({"queue":{"items":[]}})"), std::nullopt},
      {"answer is an array", Answer(200, "[]"), std::nullopt},
      {"not JSON", Answer(200, "<html>"), std::nullopt},
      {"empty body", Answer(200, ""), std::nullopt},
      {"status 400", Answer(400, RecallAnswer(1)), std::nullopt},
      {"status 399", Answer(399, RecallAnswer(1)), json(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.Script(kPath, json::array({c.answer}));
    EXPECT_EQ(FetchKroRecall("Cmd", "bid", json::object(), url), c.field);
  }
  EXPECT_FALSE(FetchKroRecall("Cmd", "bid", json::object(),
                              "https://127.0.0.1:" + std::to_string(test_services::ClosedPort()) + kPath));
}

TEST(SupportGroup, TheBuiltInLinkIsAPlainWebLinkToTheBuiltInGroup) {
  const XVGroupCfg config;
  EXPECT_EQ(config.xv_number.size(), 9u);
  EXPECT_EQ(config.xv_group_link.size(), 185u);
  EXPECT_EQ(config.xv_group_link.rfind("http://", 0), 0u);
  EXPECT_NE(config.xv_group_link.find("/cgi-bin/zr/qr?_wv=1027&k=Hq2W-mTbnRxeLadkuVp84cZsPfoNg7Ey&authKey="),
            std::string::npos);
  EXPECT_TRUE(config.xv_group_link.ends_with("&noverify=0&group_code=" + config.xv_number));
}

TEST(SupportGroup, TheAnswerReplacesWhatItGivesBeforeItsFirstFault) {
  Session session;
  const std::string url = session.Url("update_https", kPath);
  const XVGroupCfg built_in;
  const std::string link = "https://grp.example/join?k=1";
  const struct {
    const char* name;
    json answer;
    std::string number;
    std::string link;
  } cases[] = {
      {"no queue", Answer(200, "{}"), built_in.xv_number, built_in.xv_group_link},
      {"empty content", Answer(200, GroupAnswer("[]")), built_in.xv_number, built_in.xv_group_link},
      {"number only", Answer(200, GroupAnswer(R"([{"xv_number":123}])")), "123", built_in.xv_group_link},
      {"both", Answer(200, GroupAnswer(R"([{"xv_number":987654321,"xv_group_link":")" + link + R"("}])")), "987654321",
       link},
      {"a float number", Answer(200, GroupAnswer(R"([{"xv_number":123456789.0,"xv_group_link":")" + link + "\"}]")),
       "123456789", link},
      {"a string number", Answer(200, GroupAnswer(R"([{"xv_number":"123","xv_group_link":")" + link + "\"}]")),
       built_in.xv_number, built_in.xv_group_link},
      {"a negative number", Answer(200, GroupAnswer(R"([{"xv_number":-1,"xv_group_link":")" + link + "\"}]")),
       "18446744073709551615", link},
      {"a float no integer holds", Answer(200, GroupAnswer(R"([{"xv_number":1e300,"xv_group_link":"x"}])")),
       built_in.xv_number, built_in.xv_group_link},
      {"content not text", Answer(200, RecallAnswer({{"content", 5}})), built_in.xv_number, built_in.xv_group_link},
      {"content not JSON", Answer(200, GroupAnswer("[{")), built_in.xv_number, built_in.xv_group_link},
      {"element not an object", Answer(200, GroupAnswer("[7]")), built_in.xv_number, built_in.xv_group_link},
      {"failed request", Answer(500, GroupAnswer(R"([{"xv_number":1}])")), built_in.xv_number, built_in.xv_group_link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.Script(kPath, json::array({c.answer}));
    const XVGroupCfg config = FetchXVGroupCfg("", url);
    EXPECT_EQ(config.xv_number, c.number);
    EXPECT_EQ(config.xv_group_link, c.link);
  }

  const auto requests = session.Requests();
  ASSERT_FALSE(requests.empty());
  const json body = json::parse(requests.back().body);
  EXPECT_EQ(body["reqHead"]["cmd"], "RecallBbsFeedbackCfg");
  EXPECT_EQ(body["condition"]["bid"], "kropcclient");
  EXPECT_EQ(body["condition"]["listS"],
            json::parse(R"({"scene":{"repStr":["unkown"]},"error_code":{"repStr":["0"]}})"));
  EXPECT_EQ(requests.back().HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"kropcclient"});
}

TEST(SupportGroup, FailuresAreLoggedUnderTheFunctionsNames) {
  test_support::LogCapture capture;
  Session session;
  const std::string url = session.Url("update_https", kPath);
  session.Script(kPath, json::array({Answer(500, "busy"), Answer(200, "not json"), Answer(200, GroupAnswer("[]"))}));

  FetchXVGroupCfg("", url);
  FetchXVGroupCfg("", url);
  FetchXVGroupCfg("scene", url);

  const std::string log = capture.StopAndRead();
  EXPECT_NE(log.find("[FetchKroRecall]: curl request fail, error_code: 0, http_code: 500"), std::string::npos) << log;
  EXPECT_NE(log.find("[FetchKroRecall]: json parse fail, message: "), std::string::npos) << log;
  EXPECT_NE(log.find("[FetchXVGroupCfg]: FetchXVGroupCfg json parse error, "), std::string::npos) << log;
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(json::parse(requests[2].body)["condition"]["listS"]["scene"]["repStr"], json::array({"scene"}));
}
