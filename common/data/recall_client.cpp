#include "common/data/recall_client.h"

#include <curl/curl.h>

#include <memory>

#include "foundation/bounded_json.h"
#include "foundation/http/curl_http.h"
#include "foundation/logger.h"
#include "foundation/text_encoding.h"
#include "report/trovel_client.h"

namespace {

using nlohmann::json;

// The experiment scene every recall request names.
constexpr char kExperimentSceneIds[] = "92403";

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// Appends in order; false (the list freed by its owner) when libcurl runs out
// of memory.
bool AppendHeader(HeaderList& list, const std::string& line) {
  curl_slist* appended = curl_slist_append(list.get(), line.c_str());
  if (!appended) return false;
  list.release();
  list.reset(appended);
  return true;
}

}  // namespace

std::string BuildRecallRequest(const std::string& command, const std::string& business_id, const json& condition) {
  json request;
  request["condition"]["bid"] = business_id;
  request["condition"]["listS"] = condition;
  request["reqHead"]["cmd"] = command;
  request["reqHead"]["expSceneIds"] = kExperimentSceneIds;
  request["reqHead"]["requestId"] = CreateGuidString();
  request["reqHead"]["userInfo"]["guid"] = TrovelClient::TrovelDeviceId();
  return request.dump();
}

std::optional<json> FetchKroRecall(const std::string& command, const std::string& business_id, const json& condition,
                                   const std::string& url) {
  std::string body;
  try {
    body = BuildRecallRequest(command, business_id, condition);
  } catch (const json::exception& error) {
    Log("json parse fail, message: {}", error.what());
    return std::nullopt;
  }
  HeaderList headers;
  if (!AppendHeader(headers, "Content-Type: application/json") ||
      !AppendHeader(headers, "Content-Length: " + std::to_string(body.size())) ||
      !AppendHeader(headers, "Ziv-Access-Businessid: " + business_id)) {
    Log("curl request fail, error_code: {}, http_code: {}", static_cast<int>(CURLE_OUT_OF_MEMORY), 0);
    return std::nullopt;
  }
  const HttpResponse response = CurlPost(url, headers.get(), body);
  headers.reset();
  if (response.Failed() || response.body.empty()) {
    Log("curl request fail, error_code: {}, http_code: {}", response.error_code, response.http_code);
    return std::nullopt;
  }
  try {
    json answer = ParseBoundedJsonOrThrow(response.body);
    // The non-const look-ups make what is missing a null value.
    return answer["queue"][0]["items"][0]["fieldS"];
  } catch (const json::exception& error) {
    Log("json parse fail, message: {}", error.what());
    return std::nullopt;
  }
}
