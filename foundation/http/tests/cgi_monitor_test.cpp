#include "foundation/http/cgi_monitor.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/http/tests/report_capture.h"
#include "tests/support/process_runner.h"

namespace {

std::set<std::string> Keys(const RequestParams& params) {
  std::set<std::string> keys;
  for (const auto& [key, value] : params) keys.insert(key);
  return keys;
}

const std::set<std::string> kCommonKeys = {"cgi_request_url",    "cgi_request_method", "cgi_request_comsume",
                                           "cgi_request_result", "type",               "count"};

}  // namespace

TEST(CgiMonitor, SuccessCarriesTheSixCommonKeysAndNumbersReportsInOrder) {
  CgiMonitor first("https://127.0.0.1/a");
  CgiMonitor second("https://127.0.0.1/b", "{}");
  auto one = first.SuccessParams();
  auto two = second.SuccessParams();
  EXPECT_EQ(Keys(one), kCommonKeys);
  EXPECT_EQ(one["cgi_request_url"], "https://127.0.0.1/a");
  EXPECT_EQ(one["cgi_request_method"], "Download");
  EXPECT_EQ(two["cgi_request_method"], "Post");
  EXPECT_EQ(one["cgi_request_result"], "0");
  EXPECT_EQ(one["type"], "1");
  EXPECT_LT(std::stoull(one["cgi_request_comsume"]), 10000u);
  EXPECT_EQ(std::stoull(two["count"]), std::stoull(one["count"]) + 1);
}

TEST(CgiMonitor, FailureRuleChoosesTheReportedForm) {
  struct Case {
    int32_t http_code;
    int32_t error_code;
    bool failed;
  };
  const Case cases[] = {{200, 0, false}, {302, 0, false}, {399, 0, false}, {400, 0, true},
                        {404, 0, true},  {200, 7, true},  {0, -5, true},   {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.http_code) + "/" + std::to_string(c.error_code));
    ReportCapture reports;
    HttpResponse response;
    response.http_code = c.http_code;
    response.error_code = c.error_code;
    response.body = "answer";
    response.header = "HTTP/1.1 x\r\n";
    CgiMonitor("https://127.0.0.1/post", "request body").Report(response);
    const auto events = reports.Events();
    ASSERT_EQ(events.size(), 1u);
    auto params = events[0];
    if (!c.failed) {
      EXPECT_EQ(Keys(params), kCommonKeys);
      EXPECT_EQ(params["cgi_request_result"], "0");
      continue;
    }
    EXPECT_EQ(params["cgi_request_result"], "-1");
    EXPECT_EQ(params["cgi_request_body"], "request body");
    EXPECT_EQ(params["cgi_request_http_code"], std::to_string(c.http_code));
    EXPECT_EQ(params["cgi_request_error_code"], std::to_string(c.error_code));
    EXPECT_EQ(params["cgi_request_response_body"], "answer");
    EXPECT_EQ(params["cgi_request_response_header"], "HTTP/1.1 x\r\n");
    EXPECT_EQ(Keys(params).size(), kCommonKeys.size() + 5);
  }
}

TEST(CgiMonitor, FailedDownloadReportsNullAsItsBody) {
  ReportCapture reports;
  HttpResponse response;
  response.http_code = 500;
  CgiMonitor("http://127.0.0.1/file.7z").Report(response);
  auto events = reports.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["cgi_request_method"], "Download");
  EXPECT_EQ(events[0]["cgi_request_body"], "null");
}

TEST(CgiMonitor, FirstReportOfAProcessIsNumberOne) {
  const auto result =
      test_support::RunChild(L"\"" + (test_support::ExeFolder() / L"http_test_child.exe").wstring() + L"\" first-count");
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 12u);
}
