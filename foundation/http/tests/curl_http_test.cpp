#include "foundation/http/curl_http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "foundation/http/tests/report_capture.h"
#include "foundation/http/tests/test_files.h"
#include "foundation/http/tests/wait_limits_scope.h"
#include "foundation/text_encoding.h"
#include "tests/services/test_services.h"
#include "tests/support/process_runner.h"

using nlohmann::json;
using test_services::Session;

namespace {

json Answer(int status, const std::string& body, json headers = json::array()) {
  return {{"status", status}, {"body", body}, {"headers", std::move(headers)}};
}

}  // namespace

TEST(CurlPostJson, SendsTheBodyWithItsLengthAndTheBusinessHeaderButNoContentType) {
  Session session;
  session.Script("/api", json::array({Answer(200, R"({"code":0})")}));
  ReportCapture reports;
  const std::string body = "{\"guid\":\"g\",\"name\":\"\xC3\xA9\xE4\xB8\xAD\"}";
  const std::string url = session.Url("update_https", "/api");

  const HttpResponse response = CurlPostJson(url, body);

  EXPECT_EQ(response.http_code, 200);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_EQ(response.body, R"({"code":0})");
  EXPECT_EQ(response.header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].HeaderValues("Content-Length"), std::vector<std::string>{std::to_string(body.size())});
  EXPECT_EQ(requests[0].HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"cb_gju"});
  EXPECT_TRUE(requests[0].HeaderValues("Content-Type").empty());
  auto events = reports.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["cgi_request_url"], url);
  EXPECT_EQ(events[0]["cgi_request_method"], "Post");
  EXPECT_EQ(events[0]["cgi_request_result"], "0");
}

TEST(CurlPostJson, SendsTheBusinessIdTheCallerNames) {
  Session session;
  session.Script("/api", json::array({Answer(200, "{}")}));
  CurlPostJson(session.Url("update_https", "/api"), "{}", "pc_kro");
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"pc_kro"});
}

TEST(CurlPost, ErrorStatusKeepsTheBodyAndIsReportedAsFailureWithItsDuration) {
  Session session;
  json answer = Answer(404, "no such api", json::array({json::array({"X-Trace", "t1"})}));
  answer["delay_ms"] = 300;
  session.Script("/missing", json::array({answer}));
  ReportCapture reports;

  const HttpResponse response = CurlPostJson(session.Url("update_https", "/missing"), "request");

  EXPECT_EQ(response.http_code, 404);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_EQ(response.body, "no such api");
  auto events = reports.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["cgi_request_result"], "-1");
  EXPECT_EQ(events[0]["cgi_request_body"], "request");
  EXPECT_EQ(events[0]["cgi_request_http_code"], "404");
  EXPECT_EQ(events[0]["cgi_request_error_code"], "0");
  EXPECT_EQ(events[0]["cgi_request_response_body"], "no such api");
  EXPECT_NE(events[0]["cgi_request_response_header"].find("X-Trace: t1"), std::string::npos);
  EXPECT_GE(std::stoull(events[0]["cgi_request_comsume"]), 300u);
}

TEST(CurlPost, FollowsARedirectAndKeepsTheHeadersOfBothResponses) {
  Session session;
  session.Script("/old", json::array({Answer(302, "moved", json::array({json::array(
                                                                {"Location", session.Url("update_https", "/new")})}))}));
  session.Script("/new", json::array({Answer(200, "here")}));

  const HttpResponse response = CurlPostJson(session.Url("update_https", "/old"), "{}");

  EXPECT_EQ(response.http_code, 200);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_EQ(response.body, "here");
  const size_t first = response.header.find("HTTP/1.1 302");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(response.header.find("HTTP/1.1 200", first), std::string::npos);
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/new");
}

TEST(CurlHttps, RefusesServersWhoseCertificateTheMachineDoesNotTrust) {
  const auto folder = test_support::MakeTempFolder(L"curl-certs");
  for (const std::string listener : {"self_signed_https", "wrong_name_https", "expired_https"}) {
    SCOPED_TRACE(listener);
    Session session;
    session.Script("*", json::array({Answer(200, "must not be reached")}));

    const HttpResponse post = CurlPostJson(session.Url(listener, "/api"), "{}");
    EXPECT_EQ(post.error_code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(post.http_code, 0);
    EXPECT_TRUE(post.body.empty());
    const HttpResponse download = CurlDownload(session.Url(listener, "/file"), (folder / L"file").wstring());
    EXPECT_EQ(download.error_code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(test_support::ReadFileBytes(folder / L"file"), "");
    EXPECT_TRUE(session.Requests().empty());
  }
}

TEST(CurlHttps, ChecksTheCertificateOfTheHostARedirectLeadsTo) {
  Session session;
  session.Script("/old", json::array({Answer(302, "", json::array({json::array(
                                                          {"Location", session.Url("wrong_name_https", "/new")})}))}));
  session.Script("/new", json::array({Answer(200, "must not be reached")}));

  const HttpResponse response = CurlPostJson(session.Url("update_https", "/old"), "{}");

  EXPECT_EQ(response.error_code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(response.body.empty());
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/old");
}

TEST(CurlDownload, WritesTheFileAndReportsTheDownload) {
  Session session;
  const std::string content = RandomBytes(3 * 1024 * 1024 + 17, 1);
  const std::string url = session.PutFile("archive.7z", content);
  const auto target = test_support::MakeTempFolder(L"curl-download") / L"archive.7z";
  WriteFileBytes(target, "an older and longer file that must be replaced entirely");
  ReportCapture reports;

  const HttpResponse response = CurlDownload(url, target.wstring());

  EXPECT_EQ(response.http_code, 200);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_TRUE(response.body.empty());
  EXPECT_NE(response.header.find("Content-Length: " + std::to_string(content.size())), std::string::npos);
  EXPECT_TRUE(test_support::ReadFileBytes(target) == content);
  auto events = reports.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].size(), 6u);
  EXPECT_EQ(events[0]["cgi_request_method"], "Download");
  EXPECT_EQ(events[0]["cgi_request_result"], "0");
}

TEST(CurlDownload, FollowsARedirectToTheFile) {
  Session session;
  const std::string content = RandomBytes(100000, 2);
  const std::string file_url = session.PutFile("setup.exe", content);
  session.Script("/latest", json::array({Answer(302, "<html>moved</html>",
                                                json::array({json::array({"Location", file_url})}))}));
  const auto target = test_support::MakeTempFolder(L"curl-redirect") / L"setup.exe";

  const HttpResponse response = CurlDownload(session.Url("update_https", "/latest"), target.wstring());

  EXPECT_EQ(response.http_code, 200);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_TRUE(test_support::ReadFileBytes(target) == content);
}

TEST(CurlDownload, TheStatusDecidesAndARedirectPageNeverBecomesTheFile) {
  struct Case {
    int status;
    std::string page;
    std::string file;
    int error_code;
  };
  const Case cases[] = {
      {200, "content", "content", CURLE_OK},
      {404, "not here", "not here", CURLE_OK},
      {302, "<html>moved, but where to?</html>", "", CURLE_HTTP_RETURNED_ERROR},
  };
  const auto folder = test_support::MakeTempFolder(L"curl-status");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Session session;
    session.Script("/file", json::array({Answer(c.status, c.page)}));
    ReportCapture reports;

    const HttpResponse response = CurlDownload(session.Url("update_https", "/file"), (folder / L"file").wstring());

    EXPECT_EQ(response.http_code, c.status);
    EXPECT_EQ(response.error_code, c.error_code);
    EXPECT_EQ(test_support::ReadFileBytes(folder / L"file"), c.file);
    auto events = reports.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["cgi_request_result"], response.Failed() ? "-1" : "0");
    EXPECT_EQ(response.Failed(), c.status != 200);
  }
}

TEST(CurlLimits, BoundASilentServer) {
  Session session;
  session.Script("/silent", json::array({json{{"stall", true}}}));
  CurlLimits limits;
  limits.total_timeout_ms = 1500;
  const auto start = std::chrono::steady_clock::now();

  const HttpResponse response = CurlPostJson(session.Url("update_https", "/silent"), "{}",
                                             http_constants::kDefaultBusinessId, limits);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(response.error_code, CURLE_OPERATION_TIMEDOUT);
}

namespace {

// The exchanges of the client that fetch an answer, each run with the limits given.
struct CurlExchange {
  const char* name;
  std::function<HttpResponse(const std::string& url, const CurlLimits& limits)> run;
};

std::vector<CurlExchange> FetchingExchanges(const std::filesystem::path& folder) {
  return {
      {"post",
       [](const std::string& url, const CurlLimits& limits) {
         return CurlPostJson(url, "{}", http_constants::kDefaultBusinessId, limits);
       }},
      {"download into a file",
       [folder](const std::string& url, const CurlLimits& limits) {
         return CurlDownload(url, (folder / L"file").wstring(), limits);
       }},
      {"download into memory",
       [](const std::string& url, const CurlLimits& limits) { return CurlDownloadToMemory(url, 1 << 20, limits); }},
  };
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

}  // namespace

TEST(CurlLimits, AnAnswerThatStopsMidBodyEndsOnceNothingMovedForTheStallLimit) {
  const auto folder = test_support::MakeTempFolder(L"curl-stall");
  CurlLimits limits;
  limits.stall_timeout_ms = 1500;
  for (const auto& exchange : FetchingExchanges(folder)) {
    SCOPED_TRACE(exchange.name);
    Session session;
    session.Script("/answer", json::array({json{{"body", std::string(4000, 'a')}, {"stall_after_bytes", 1000}}}));
    ReportCapture reports;
    const auto start = Clock::now();

    const HttpResponse response = exchange.run(session.Url("update_https", "/answer"), limits);

    const auto waited = Clock::now() - start;
    EXPECT_EQ(response.error_code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(response.http_code, 200) << "the answer had begun";
    EXPECT_GE(waited, milliseconds(1400));
    EXPECT_LT(waited, milliseconds(12000));
    auto events = reports.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["cgi_request_result"], "-1");
    EXPECT_EQ(events[0]["cgi_request_error_code"], std::to_string(CURLE_OPERATION_TIMEDOUT));
  }
}

TEST(CurlLimits, AnAnswerThatKeepsTricklingCompletesLongAfterTheStallLimit) {
  const auto folder = test_support::MakeTempFolder(L"curl-trickle");
  CurlLimits limits;
  limits.stall_timeout_ms = 1500;
  const std::string body = "0123456789abcdefghijklmnopqrstuv";
  for (const auto& exchange : FetchingExchanges(folder)) {
    SCOPED_TRACE(exchange.name);
    Session session;
    // Two bytes every 300 ms: about 4.5 s in all, three times the limit.
    session.Script("/answer", json::array({json{{"body", body}, {"drip_ms", 300}, {"drip_bytes", 2}}}));
    const auto start = Clock::now();

    const HttpResponse response = exchange.run(session.Url("update_https", "/answer"), limits);

    EXPECT_EQ(response.error_code, CURLE_OK);
    EXPECT_EQ(response.http_code, 200);
    EXPECT_GT(Clock::now() - start, milliseconds(3000));
    const std::string received = std::string(exchange.name) == "download into a file"
                                     ? test_support::ReadFileBytes(folder / L"file")
                                     : response.body;
    EXPECT_EQ(received, body);
  }
}

TEST(CurlLimits, AnExchangeWithoutLimitsOfItsOwnTakesTheProcesssDefaults) {
  const DefaultWaitLimitsScope defaults({.connect_ms = 1500, .stall_ms = 1500});
  const auto folder = test_support::MakeTempFolder(L"curl-default-limits");
  auto exchanges = FetchingExchanges(folder);
  const auto archive = folder / L"diagnosis.7z";
  WriteFileBytes(archive, RandomBytes(64 * 1024, 7));
  exchanges.push_back({"upload", [&archive](const std::string& url, const CurlLimits&) {
                         return CurlUploadFile(url, archive.wstring());
                       }});
  for (const auto& exchange : exchanges) {
    SCOPED_TRACE(exchange.name);
    Session session;
    // The request is read whole and never answered.
    session.Script("/silent", json::array({json{{"stall", true}}}));
    const auto start = Clock::now();

    const HttpResponse response = exchange.run(session.Url("update_https", "/silent"), {});

    EXPECT_EQ(response.error_code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_GE(Clock::now() - start, milliseconds(1400));
    EXPECT_LT(Clock::now() - start, milliseconds(12000));
    EXPECT_EQ(session.Requests().size(), 1u);
  }
}

TEST(CurlLimits, AServerThatNeverAnswersTheHandshakeEndsWithTheConnectLimit) {
  const test_services::SilentListener listener;
  const std::string url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/api";
  CurlLimits given;
  given.connect_timeout_ms = 1500;
  const DefaultWaitLimitsScope defaults({.connect_ms = 2500, .stall_ms = 60000});
  const struct {
    const char* name;
    CurlLimits limits;
    milliseconds limit;
  } cases[] = {{"given", given, milliseconds(1500)}, {"default", CurlLimits{}, milliseconds(2500)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();

    const HttpResponse response = CurlPostJson(url, "{}", http_constants::kDefaultBusinessId, c.limits);

    const auto waited = Clock::now() - start;
    EXPECT_EQ(response.error_code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(response.http_code, 0);
    EXPECT_GE(waited, c.limit - milliseconds(100));
    EXPECT_LT(waited, c.limit + milliseconds(10000));
  }
}

TEST(CurlLimits, HttpsOnlyRefusesPlainHttpAlsoAfterARedirect) {
  Session session;
  const std::string file_url = session.PutFile("setup.exe", "content");
  session.Script("/latest", json::array({Answer(302, "", json::array({json::array({"Location", file_url})}))}));
  const auto folder = test_support::MakeTempFolder(L"curl-https-only");
  CurlLimits limits;
  limits.https_only = true;

  EXPECT_EQ(CurlDownload(file_url, (folder / L"direct").wstring(), limits).error_code, CURLE_UNSUPPORTED_PROTOCOL);
  const HttpResponse redirected =
      CurlDownload(session.Url("update_https", "/latest"), (folder / L"redirected").wstring(), limits);
  EXPECT_NE(redirected.error_code, CURLE_OK);
  EXPECT_TRUE(redirected.Failed());
  EXPECT_EQ(test_support::ReadFileBytes(folder / L"redirected"), "");
  // Without the limit the same redirect is followed.
  EXPECT_EQ(CurlDownload(session.Url("update_https", "/latest"), (folder / L"free").wstring()).error_code, CURLE_OK);
}

TEST(CurlDownload, MissingFolderFailsBeforeAnyRequestOrReport) {
  Session session;
  session.Script("/file", json::array({Answer(200, "content")}));
  ReportCapture reports;
  const auto target = test_support::MakeTempFolder(L"curl-missing") / L"no such folder" / L"file";

  const HttpResponse response = CurlDownload(session.Url("update_https", "/file"), target.wstring());

  EXPECT_EQ(response.error_code, ENOENT);
  EXPECT_EQ(response.http_code, 0);
  EXPECT_TRUE(reports.Events().empty());
  EXPECT_TRUE(session.Requests().empty());
}

TEST(CurlUploadFile, SendsThreeFormPartsInOrderAndReportsTheFileOnFailure) {
  Session session;
  session.Script("/upload", json::array({Answer(500, "upload refused")}));
  // Larger than libcurl's read buffer: the file is sent in pieces.
  const std::string content =
      std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(1, '\0') + RandomBytes(300 * 1024, 3);
  const auto file = test_support::MakeTempFolder(L"curl-upload") / L"diagnosis.7z";
  WriteFileBytes(file, content);
  ReportCapture reports;

  const HttpResponse response = CurlUploadFile(session.Url("update_https", "/upload"), file.wstring());

  EXPECT_EQ(response.http_code, 500);
  EXPECT_TRUE(response.body.empty());
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto content_type = requests[0].HeaderValues("Content-Type");
  ASSERT_EQ(content_type.size(), 1u);
  EXPECT_EQ(content_type[0].rfind("multipart/form-data; boundary=", 0), 0u);
  const std::string& body = requests[0].body;
  const size_t cache = body.find("name=\"cache-control:\"\r\n\r\nno-cache\r\n");
  const size_t type = body.find("name=\"content-type:\"\r\n\r\nmultipart/form-data\r\n");
  const size_t part = body.find("name=\"file\"; filename=\"data\"\r\n");
  ASSERT_NE(cache, std::string::npos);
  ASSERT_NE(type, std::string::npos);
  ASSERT_NE(part, std::string::npos);
  EXPECT_LT(cache, type);
  EXPECT_LT(type, part);
  EXPECT_NE(body.find("\r\n\r\n" + content + "\r\n", part), std::string::npos);
  auto events = reports.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["cgi_request_method"], "Post");
  EXPECT_EQ(events[0]["cgi_request_body"], file.string()) << "the report names the file instead of its bytes";
}

TEST(CurlUploadFile, AMissingFileOrAFolderSendsNothing) {
  Session session;
  const auto folder = test_support::MakeTempFolder(L"curl-upload");
  for (const auto& path : {folder / L"missing.7z", folder}) {
    const HttpResponse response = CurlUploadFile(session.Url("update_https", "/upload"), path.wstring());
    EXPECT_EQ(response.error_code, CURLE_READ_ERROR) << path;
    EXPECT_EQ(response.http_code, 0);
  }
  EXPECT_TRUE(session.Requests().empty());
}

TEST(InitHttpGlobals, ProgramsStartedLaterSeeNoProxyVariables) {
  const auto result = test_support::RunChild(
      L"\"" + (test_support::ExeFolder() / L"http_test_child.exe").wstring() + L"\" env",
      {{L"http_proxy", L"http://127.0.0.1:9"}, {L"HTTPS_PROXY", L"http://127.0.0.1:9"}});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u);
}

TEST(CurlDownloadToMemory, KeepsAnAnswerWithinTheBoundAndRefusesALargerOneAsItArrives) {
  constexpr size_t kBound = 64 * 1024;
  const struct {
    const char* name;
    size_t size;
    bool announced;  // with a Content-Length
    int error_code;
  } cases[] = {
      {"at the bound, announced", kBound, true, CURLE_OK},
      {"at the bound, unannounced", kBound, false, CURLE_OK},
      {"one byte over, announced", kBound + 1, true, CURLE_FILESIZE_EXCEEDED},
      {"one byte over, unannounced", kBound + 1, false, CURLE_FILESIZE_EXCEEDED},
      {"far over, unannounced", 3 * 1024 * 1024, false, CURLE_FILESIZE_EXCEEDED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    const std::string content = RandomBytes(c.size, 3);
    session.Script("/picture", json::array({json{{"body_hex", HexEncode(content)}, {"content_length", c.announced}}}));
    ReportCapture reports;

    // Plain HTTP: an unannounced body ends with the connection, which libcurl
    // takes for a failed receive when TLS is not closed first.
    const HttpResponse response = CurlDownloadToMemory(session.Url("update_http", "/picture"), kBound);

    EXPECT_EQ(response.error_code, c.error_code);
    EXPECT_EQ(response.Failed(), c.error_code != CURLE_OK);
    EXPECT_TRUE(response.body == (c.error_code == CURLE_OK ? content : std::string()));
    auto events = reports.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["cgi_request_method"], "Download");
  }
}

TEST(CurlDownloadToMemory, FollowsARedirectAndNeverKeepsARedirectsPage) {
  Session session;
  const std::string content = RandomBytes(5000, 4);
  const std::string file_url = session.PutFile("icon.png", content);
  session.Script("/latest", json::array({Answer(302, "<html>moved</html>",
                                                json::array({json::array({"Location", file_url})}))}));
  session.Script("/nowhere", json::array({Answer(302, "<html>moved, but where to?</html>")}));

  const HttpResponse followed = CurlDownloadToMemory(session.Url("update_https", "/latest"), 1 << 20);
  EXPECT_EQ(followed.http_code, 200);
  EXPECT_EQ(followed.error_code, CURLE_OK);
  EXPECT_TRUE(followed.body == content);

  const HttpResponse stuck = CurlDownloadToMemory(session.Url("update_https", "/nowhere"), 1 << 20);
  EXPECT_EQ(stuck.error_code, CURLE_HTTP_RETURNED_ERROR);
  EXPECT_TRUE(stuck.body.empty());
}
