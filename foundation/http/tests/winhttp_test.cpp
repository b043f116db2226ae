#include "foundation/http/winhttp_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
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

json HexAnswer(int status, const std::string& bytes, json headers) {
  return {{"status", status}, {"body_hex", HexEncode(bytes)}, {"headers", std::move(headers)}};
}

std::string Printable(size_t size) {
  std::string text(size, ' ');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

}  // namespace

TEST(WinHttpPost, SendsTheThreeHeaderLinesAndReturnsTheAnswer) {
  Session session;
  session.Script("/api", json::array({Answer(200, R"({"code":0})")}));
  ReportCapture reports;
  const std::string body = "{\"name\":\"\xC3\xA9\"}";
  const std::string url = session.Url("update_https", "/api?lang=zh");

  const HttpResponse response = WinHttpPost(url, body, "");

  EXPECT_EQ(response.http_code, 200);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_EQ(response.body, R"({"code":0})");
  EXPECT_EQ(response.header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].query, "lang=zh");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].HeaderValues("Content-Length"), std::vector<std::string>{std::to_string(body.size())});
  EXPECT_EQ(requests[0].HeaderValues("Content-Type"), std::vector<std::string>{""});
  EXPECT_EQ(requests[0].HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"cb_gju"});
  EXPECT_EQ(requests[0].HeaderValues("User-Agent"), std::vector<std::string>{"pellora_install"});
  auto events = reports.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["cgi_request_url"], url);
  EXPECT_EQ(events[0]["cgi_request_method"], "Post");
  EXPECT_EQ(events[0]["cgi_request_result"], "0");
}

TEST(WinHttpPost, ALaterAttemptsAnswerClearsTheEarlierErrorAndHeadersAreSentOnce) {
  Session session;
  session.Script("/api", json::array({json{{"drop", true}}, Answer(200, "second")}));

  const HttpResponse response = WinHttpPost(session.Url("update_https", "/api"), "{}", "", "pc_kro");

  EXPECT_EQ(response.http_code, 200);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_EQ(response.body, "second");
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"pc_kro"});
    EXPECT_EQ(request.HeaderValues("Content-Length"), std::vector<std::string>{"2"});
    EXPECT_EQ(request.body, "{}");
  }
}

TEST(WinHttpPost, NoResponseGives404AndTheSendsError) {
  ReportCapture reports;
  const std::string url = "http://127.0.0.1:" + std::to_string(test_services::ClosedPort()) + "/api";

  const HttpResponse response = WinHttpPost(url, "{}", "");

  EXPECT_EQ(response.http_code, 404);
  // No user proxy applies here, so only the failed send can tell why.
  EXPECT_EQ(response.error_code, ERROR_WINHTTP_CANNOT_CONNECT);
  EXPECT_TRUE(response.body.empty());
  auto events = reports.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["cgi_request_result"], "-1");
  EXPECT_EQ(events[0]["cgi_request_http_code"], "404");
}

TEST(WinHttpHttps, RefusesServersWhoseCertificateTheMachineDoesNotTrust) {
  const auto folder = test_support::MakeTempFolder(L"winhttp-certs");
  for (const std::string listener : {"self_signed_https", "wrong_name_https", "expired_https"}) {
    SCOPED_TRACE(listener);
    Session session;
    session.Script("*", json::array({Answer(200, "must not be reached")}));

    const HttpResponse post = WinHttpPost(session.Url(listener, "/api"), "{}", "");
    EXPECT_EQ(post.http_code, 404);
    EXPECT_TRUE(post.body.empty());
    const HttpResponse download = WinHttpDownload(session.Url(listener, "/file"), (folder / L"file").wstring());
    EXPECT_EQ(download.http_code, 404);
    EXPECT_FALSE(std::filesystem::exists(folder / L"file"));
    EXPECT_TRUE(session.Requests().empty());
  }
}

// Wine accepts a proxy set on a request but does not use it, so what the
// next attempt does through the proxy cannot be shown here; what is checked
// is that every failed send consults the user's proxy settings and which
// error the request keeps: the send's own, unless reading the settings failed
// after it.
TEST(WinHttpSession, EveryFailedSendReadsTheUsersProxySettingsAndKeepsTheLatestError) {
  struct Case {
    int failed_reads;  // the proxy settings cannot be read this many times first
    bool names_proxy;  // the settings that can be read name a static proxy
    DWORD last_error;
  };
  for (const Case c : {Case{3, true, ERROR_FILE_NOT_FOUND}, Case{1, true, ERROR_WINHTTP_CANNOT_CONNECT},
                       Case{0, true, ERROR_WINHTTP_CANNOT_CONNECT}, Case{0, false, ERROR_WINHTTP_CANNOT_CONNECT}}) {
    SCOPED_TRACE(testing::Message() << c.failed_reads << " failed reads, proxy named: " << c.names_proxy);
    const std::string url = "http://127.0.0.1:" + std::to_string(test_services::ClosedPort()) + "/api";
    WinHttpSession request(Utf8ToWide(url), nullptr);
    int reads = 0;
    request.read_proxy_config = [&](WinHttpProxyConfig& config) -> DWORD {
      if (reads++ < c.failed_reads) return ERROR_FILE_NOT_FOUND;
      if (c.names_proxy) config.proxy = L"127.0.0.1:" + std::to_wstring(test_services::ClosedPort());
      return 0;
    };

    request.Request(false, L"GET");

    EXPECT_EQ(reads, 3);
    EXPECT_EQ(request.GetStatusCode(), L"404");
    EXPECT_EQ(request.last_error, c.last_error);
  }
}

TEST(WinHttpPost, DecodesTheAnswerByTheCharsetItNames) {
  const std::string gbk_hello = "\xC4\xE3\xBA\xC3";
  const std::string utf8_text = "\xC3\xA9\xE4\xB8\xAD";
  const std::wstring ansi = [&] {
    std::wstring text(16, L'\0');
    text.resize(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, gbk_hello.data(), 4, text.data(), 16));
    return text;
  }();
  struct Case {
    std::string content_type;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"text/plain; charset=GBK", gbk_hello, WideToUtf8(ansi)},
      {"application/json; Charset=UTF-8", utf8_text, utf8_text},
      {"application/json", utf8_text, utf8_text},
      {"text/plain; charset=utf-8", std::string("before\0after", 12), "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    Session session;
    session.Script("/text", json::array({HexAnswer(200, c.bytes, json::array({json::array(
                                                                     {"Content-Type", c.content_type})}))}));
    EXPECT_EQ(WinHttpPost(session.Url("update_https", "/text"), "", "").body, c.expected);
  }
}

TEST(WinHttpPost, ReceivesBodiesOfAnySizeWhole) {
  for (const size_t size : {size_t{10240}, size_t{10241}, size_t{3 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    Session session;
    const std::string text = Printable(size);
    session.Script("/big", json::array({Answer(200, text)}));
    const HttpResponse response = WinHttpPost(session.Url("update_https", "/big"), "{}", "");
    EXPECT_EQ(response.error_code, 0);
    EXPECT_TRUE(response.body == text);
  }
}

TEST(WinHttpDownload, WritesAnErrorPageTooAndReportsItsStatus) {
  Session session;
  session.Script("/file", json::array({Answer(500, "<html>server error</html>")}));
  const auto target = test_support::MakeTempFolder(L"winhttp-500") / L"file";
  ReportCapture reports;

  const HttpResponse response = WinHttpDownload(session.Url("update_https", "/file"), target.wstring());

  EXPECT_EQ(response.http_code, 500);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(test_support::ReadFileBytes(target), "<html>server error</html>");
  auto events = reports.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["cgi_request_method"], "Download");
  EXPECT_EQ(events[0]["cgi_request_body"], "null");
  EXPECT_EQ(events[0]["cgi_request_http_code"], "500");
}

TEST(WinHttpDownload, StreamsALargeFileIntoPlaceWithProgress) {
  Session session;
  const std::string content = RandomBytes(5 * 1024 * 1024 + 3, 4);
  const std::string url = session.PutFile("component.7z", content);
  const auto target = test_support::MakeTempFolder(L"winhttp-large") / L"component.7z";
  std::vector<double> progress;

  const HttpResponse response =
      WinHttpDownload(url, target.wstring(), [&](double percent) { progress.push_back(percent); });

  EXPECT_EQ(response.http_code, 200);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_TRUE(test_support::ReadFileBytes(target) == content);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_EQ(progress.back(), 100.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(WinHttpDownload, ProgressNeedsAContentLength) {
  for (const bool with_length : {true, false}) {
    SCOPED_TRACE(with_length);
    Session session;
    json answer = Answer(200, Printable(200));
    answer["content_length"] = with_length;
    session.Script("/file", json::array({answer}));
    const auto target = test_support::MakeTempFolder(L"winhttp-progress") / L"file";
    std::vector<double> progress;

    WinHttpDownload(session.Url("update_https", "/file"), target.wstring(),
                    [&](double percent) { progress.push_back(percent); });

    EXPECT_EQ(test_support::ReadFileBytes(target), Printable(200));
    if (with_length) {
      ASSERT_GE(progress.size(), 2u);
      EXPECT_EQ(progress.front(), 0.0);
      EXPECT_EQ(progress.back(), 100.0);
    } else {
      EXPECT_TRUE(progress.empty());
    }
  }
}

TEST(WinHttpDownload, EmptyBodyLeavesAnExistingFileAsItWas) {
  Session session;
  session.Script("/empty", json::array({Answer(200, "")}));
  const auto target = test_support::MakeTempFolder(L"winhttp-empty") / L"file";
  WriteFileBytes(target, "kept");

  const HttpResponse response = WinHttpDownload(session.Url("update_https", "/empty"), target.wstring());

  EXPECT_EQ(response.http_code, 200);
  EXPECT_EQ(response.error_code, 0);
  EXPECT_EQ(test_support::ReadFileBytes(target), "kept");
}

TEST(WinHttpDownload, UnwritablePathGivesTheRuntimeErrorEvenAfterA200) {
  Session session;
  session.Script("/file", json::array({Answer(200, "content")}));
  const auto target = test_support::MakeTempFolder(L"winhttp-missing") / L"no such folder" / L"file";

  const HttpResponse response = WinHttpDownload(session.Url("update_https", "/file"), target.wstring());

  EXPECT_EQ(response.http_code, 200);
  EXPECT_EQ(response.error_code, ENOENT);
}

TEST(WinHttpDownload, GivenTimeOutsBoundASilentServer) {
  Session session;
  session.Script("/silent", json::array({json{{"stall", true}}}));
  const auto target = test_support::MakeTempFolder(L"winhttp-timeout") / L"file";
  WinHttpTimeouts timeouts;
  timeouts.receive_ms = 300;
  const auto start = std::chrono::steady_clock::now();

  const HttpResponse response =
      WinHttpDownload(session.Url("update_http", "/silent"), target.wstring(), nullptr, timeouts);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(response.http_code, 404);
  // Windows reports ERROR_WINHTTP_TIMEOUT, Wine the socket's WSAETIMEDOUT.
  EXPECT_TRUE(response.error_code == ERROR_WINHTTP_TIMEOUT || response.error_code == WSAETIMEDOUT)
      << response.error_code;
  EXPECT_FALSE(session.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(WinHttpPost, GivenTimeOutsBoundASilentServer) {
  Session session;
  session.Script("/silent", json::array({json{{"stall", true}}}));
  WinHttpTimeouts timeouts;
  timeouts.receive_ms = 300;
  const auto start = std::chrono::steady_clock::now();

  const HttpResponse response =
      WinHttpPost(session.Url("update_https", "/silent"), "{}", "", http_constants::kDefaultBusinessId, timeouts);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(response.Failed());
  EXPECT_TRUE(response.error_code == ERROR_WINHTTP_TIMEOUT || response.error_code == WSAETIMEDOUT)
      << response.error_code;
}

TEST(WinHttpDownloadToMemory, KeepsAnAnswerWithinTheBoundAndRefusesALargerOneAsItArrives) {
  constexpr size_t kBound = 64 * 1024;
  const struct {
    const char* name;
    size_t size;
    bool announced;  // with a Content-Length
    int32_t error_code;
  } cases[] = {
      {"at the bound, announced", kBound, true, 0},
      {"at the bound, unannounced", kBound, false, 0},
      {"one byte over, announced", kBound + 1, true, ERROR_FILE_TOO_LARGE},
      {"one byte over, unannounced", kBound + 1, false, ERROR_FILE_TOO_LARGE},
      {"far over, unannounced", 3 * 1024 * 1024, false, ERROR_FILE_TOO_LARGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    const std::string content = RandomBytes(c.size, 5);
    session.Script("/picture", json::array({json{{"body_hex", HexEncode(content)}, {"content_length", c.announced}}}));
    ReportCapture reports;

    const HttpResponse response = WinHttpDownloadToMemory(session.Url("update_https", "/picture"), kBound);

    EXPECT_EQ(response.http_code, 200);
    EXPECT_EQ(response.error_code, c.error_code);
    EXPECT_EQ(response.Failed(), c.error_code != 0);
    EXPECT_TRUE(response.body == (c.error_code == 0 ? content : std::string()));
    auto events = reports.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["cgi_request_method"], "Download");
  }
}

namespace {

// The exchanges of the client that fetch an answer, each run with the waits given.
struct WinHttpExchange {
  const char* name;
  std::function<HttpResponse(const std::string& url, std::optional<WinHttpTimeouts> timeouts)> run;
};

std::vector<WinHttpExchange> FetchingExchanges(const std::filesystem::path& folder) {
  return {
      {"post",
       [](const std::string& url, std::optional<WinHttpTimeouts> timeouts) {
         return WinHttpPost(url, "{}", "", http_constants::kDefaultBusinessId, timeouts);
       }},
      {"download into a file",
       [folder](const std::string& url, std::optional<WinHttpTimeouts> timeouts) {
         return WinHttpDownload(url, (folder / L"file").wstring(), nullptr, timeouts);
       }},
      {"download into memory",
       [](const std::string& url, std::optional<WinHttpTimeouts> timeouts) {
         return WinHttpDownloadToMemory(url, 1 << 20, timeouts);
       }},
  };
}

// Windows reports ERROR_WINHTTP_TIMEOUT, Wine the socket's WSAETIMEDOUT.
bool IsTimeOut(int32_t error) { return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT; }

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

}  // namespace

TEST(WinHttpTimeouts, AnAnswerThatStopsMidBodyEndsOnceNothingArrivedForTheReceiveLimit) {
  const auto folder = test_support::MakeTempFolder(L"winhttp-stall");
  WinHttpTimeouts timeouts;
  timeouts.receive_ms = 1500;
  for (const auto& exchange : FetchingExchanges(folder)) {
    SCOPED_TRACE(exchange.name);
    Session session;
    session.Script("/answer", json::array({json{{"body", std::string(4000, 'a')}, {"stall_after_bytes", 1000}}}));
    ReportCapture reports;
    const auto start = Clock::now();

    const HttpResponse response = exchange.run(session.Url("update_https", "/answer"), timeouts);

    const auto waited = Clock::now() - start;
    EXPECT_TRUE(IsTimeOut(response.error_code)) << response.error_code;
    EXPECT_TRUE(response.Failed());
    EXPECT_GE(waited, milliseconds(1400));
    EXPECT_LT(waited, milliseconds(12000));
    EXPECT_EQ(session.Requests().size(), 1u) << "a body that stopped is not asked for again";
    auto events = reports.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["cgi_request_result"], "-1");
  }
}

TEST(WinHttpTimeouts, AnAnswerThatKeepsTricklingCompletesLongAfterTheReceiveLimit) {
  const auto folder = test_support::MakeTempFolder(L"winhttp-trickle");
  WinHttpTimeouts timeouts;
  timeouts.receive_ms = 1500;
  const std::string body = "0123456789abcdefghijklmnopqrstuv";
  for (const auto& exchange : FetchingExchanges(folder)) {
    SCOPED_TRACE(exchange.name);
    Session session;
    // Two bytes every 300 ms: about 4.5 s in all, three times the limit.
    session.Script("/answer", json::array({json{{"body", body}, {"drip_ms", 300}, {"drip_bytes", 2}}}));
    const auto start = Clock::now();

    const HttpResponse response = exchange.run(session.Url("update_https", "/answer"), timeouts);

    EXPECT_EQ(response.error_code, 0);
    EXPECT_EQ(response.http_code, 200);
    EXPECT_GT(Clock::now() - start, milliseconds(3000));
    const std::string received = std::string(exchange.name) == "download into a file"
                                     ? test_support::ReadFileBytes(folder / L"file")
                                     : response.body;
    EXPECT_EQ(received, body);
  }
}

TEST(WinHttpTimeouts, AnExchangeWithoutWaitsOfItsOwnTakesTheProcesssDefaults) {
  const DefaultWaitLimitsScope defaults({.connect_ms = 1500, .stall_ms = 1500});
  const auto folder = test_support::MakeTempFolder(L"winhttp-default-limits");
  for (const auto& exchange : FetchingExchanges(folder)) {
    SCOPED_TRACE(exchange.name);
    Session session;
    session.Script("/silent", json::array({json{{"stall", true}}}));
    const auto start = Clock::now();

    const HttpResponse response = exchange.run(session.Url("update_https", "/silent"), std::nullopt);

    // Each of the client's three attempts waits for the answer once.
    const auto waited = Clock::now() - start;
    EXPECT_TRUE(IsTimeOut(response.error_code)) << response.error_code;
    EXPECT_EQ(response.http_code, 404);
    EXPECT_GE(waited, milliseconds(1400));
    EXPECT_LT(waited, milliseconds(3 * 1500 + 12000));
    EXPECT_FALSE(session.Requests().empty());
  }
}

TEST(WinHttpTimeouts, AServerThatNeverAnswersTheHandshakeEndsTheRequest) {
  const test_services::SilentListener listener;
  const std::string url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/api";
  const DefaultWaitLimitsScope defaults({.connect_ms = 1500, .stall_ms = 1500});
  const auto start = Clock::now();

  const HttpResponse response = WinHttpPost(url, "{}", "");

  EXPECT_TRUE(response.Failed());
  EXPECT_EQ(response.http_code, 404);
  EXPECT_NE(response.error_code, 0);
  EXPECT_LT(Clock::now() - start, milliseconds(3 * 1500 + 12000));
}
