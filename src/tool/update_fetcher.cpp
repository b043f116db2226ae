/*
 * Asks the update service for the client's component list. The request JSON is built from the
 * device id, channel and environment, posted with libcurl under Retry, then once with WinHTTP, and
 * the answer is parsed into a ClientUpdateInfo. Each failure becomes an answer without info plus a
 * JobFailure code, and a failed WinHTTP fallback carries both clients' HTTP and error codes. A
 * refused answer is logged with its header and body cut short.
 */
#include "src/tool/update_fetcher.h"

#include <cstddef>
#include <string>

#include "foundation/bounded_json.h"
#include "foundation/http/curl_http.h"
#include "foundation/http/winhttp_client.h"
#include "foundation/logger.h"
#include "foundation/strict_json.h"
#include "report/trovel_client.h"
#include "src/config/global_config.h"
#include "src/tool/update_service.h"

namespace {

// What of a refused answer's header and body the log keeps: the server
// chooses their size, and a log line should not grow with it.
constexpr std::size_t kLoggedAnswerBytes = 4096;

// A call counts as answered when it got a status below 400, no error and a body.
bool Answered(const HttpResponse& response) { return !response.Failed() && !response.body.empty(); }

// The text whole when short, else its start (not cutting a UTF-8 character)
// and how long it was.
std::string LoggedPart(const std::string& text) {
  if (text.size() <= kLoggedAnswerBytes) return text;
  std::size_t end = kLoggedAnswerBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // A 10000-byte body logs at most its first 4096 bytes followed by "... (10000 bytes)".
  return text.substr(0, end) + "... (" + std::to_string(text.size()) + " bytes)";
}

void LogCheckFailure(const std::string& url, const HttpResponse& response) {
  Log("response check fail, url:{}", url);
  Log("response check fail, http header:{}", LoggedPart(response.header));
  Log("response check fail, http response:{}", LoggedPart(response.body));
}

}  // namespace

nlohmann::json BuildClientUpdateRequest(const ClientUpdateRequest& request) {
  return nlohmann::json{{"guid", request.guid},
                        {"scene", request.scene},
                        {"supply_channel", request.supply_channel},
                        {"oem_type", request.oem_type},
                        {"env_info", request.env_info}};
}

ClientUpdateRequest MakeClientUpdateRequest() {
  ClientUpdateRequest request;
  // scene and oem_type keep their defaults.
  request.guid = TrovelClient::TrovelDeviceId();
  request.supply_channel = static_cast<uint32_t>(GConfig->install_config.channel_id.value_or(0));
  request.env_info = GetEnvInfo();
  return request;
}

ComponentListAnswer RequestClientUpdateInfo() {
  return RequestClientUpdateInfo(MakeClientUpdateRequest(), UpdateServiceUrl(update_service::kClientUpdatePath),
                                 SleepForRetry);
}

ComponentListAnswer RequestClientUpdateInfo(const ClientUpdateRequest& request, const std::string& url,
                                            const RetryPause& pause) {
  // Every refusal without details goes through this: no info, only a code.
  const auto refused = [](int32_t code) { return ComponentListAnswer{std::nullopt, JobFailure{.code = code}}; };
  std::string body;
  try {
    body = BuildClientUpdateRequest(request).dump();
  } catch (const nlohmann::json::exception& error) {
    Log("post data json dump fail, message: {}", error.what());
    return refused(kInstRequestJsonFailed);
  }

  HttpResponse response;
  // The lambda reports whether the call was answered, so Retry can stop early; the wait between
  // attempts uses the caller's pause.
  Retry(
      [&] {
        response = CurlPostJson(url, body);
        Log("retry update api, http code: {} error code: {} url: {}", response.http_code, response.error_code, url);
        return Answered(response);
      },
      update_service::kClientUpdateAttempts, update_service::kClientUpdatePauseMs, pause);

  if (!Answered(response)) {
    // The last libcurl result is kept for the failure details before the WinHTTP result overwrites
    // it.
    const HttpResponse curl_response = response;
    Log("curl post error, httpcode {}, errorcode {}", response.http_code, response.error_code);
    // WinHTTP gets a single attempt, without Retry.
    response = WinHttpPost(url, body, "");
    if (!Answered(response)) {
      Log("winhttp post error, httpcode {}, errorcode {}", response.http_code, response.error_code);
      return {std::nullopt, JobFailure{.code = kInstRequestComponentsFailed,
                                       .details = {curl_response.http_code, curl_response.error_code,
                                                   response.http_code, response.error_code}}};
    }
  }

  try {
    const nlohmann::json answer = ParseBoundedJsonOrThrow(response.body);
    if (!answer.is_object()) strict_json::ThrowWrongType(answer, "object");
    // A missing "code" counts as null; only a number equal to 0 passes.
    const auto code = answer.find("code");
    if (code == answer.end() || *code != 0) {
      LogCheckFailure(url, response);
      return refused(kInstComponentsInvalid);
    }
    // A missing "data", or one of the wrong shape, throws and ends as kInstComponentsInvalid
    // below.
    auto info = answer.at("data").get<data::ClientUpdateInfo>();
    if (info.components.empty()) {
      LogCheckFailure(url, response);
      return refused(kInstComponentsInvalid);
    }
    // A returned problem text means the list fails the component checks.
    if (const auto problem = data::FindComponentProblem(info)) {
      Log("response check fail, {}", *problem);
      LogCheckFailure(url, response);
      return refused(kInstComponentsInvalid);
    }
    return {std::move(info), {}};
  } catch (const nlohmann::json::exception& error) {
    // Parse, type and missing-key errors all end here, logged without the answer's header or body.
    Log("json parse fail, {}", error.what());
    return refused(kInstComponentsInvalid);
  }
}
