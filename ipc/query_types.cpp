#include "ipc/query_types.h"

#include "foundation/executable_path.h"
#include "foundation/text_encoding.h"

namespace ipc {

void to_json(nlohmann::json& json, const QueryRequest& request) {
  json = nlohmann::json{{"query_id", request.query_id}, {"data", request.data}};
}

void from_json(const nlohmann::json& json, QueryRequest& request) {
  const nlohmann::json& id = json.at("query_id");
  if (!id.is_number()) {
    throw nlohmann::json::type_error::create(302, "\"query_id\" must be a number, but is " +
                                                      std::string(id.type_name()), &id);
  }
  request.query_id = id.get<std::int32_t>();
  request.data = json.at("data");
}

std::string MakeResponseChannel() { return WideToUtf8(GetExeFileName()) + "-" + CreateGuidString(); }

}  // namespace ipc

void to_json(nlohmann::json& json, const QueryStopDownload& request) {
  if (request.channel_id) {
    json = nlohmann::json{{"channel_id", *request.channel_id}};
  } else {
    json = nullptr;
  }
}

void from_json(const nlohmann::json& json, QueryStopDownload& request) {
  request.channel_id.reset();
  if (!json.is_object() || !json.contains("channel_id")) return;
  const nlohmann::json& id = json.at("channel_id");
  if (!id.is_number()) {
    throw nlohmann::json::type_error::create(302, "\"channel_id\" must be a number, but is " +
                                                      std::string(id.type_name()), &id);
  }
  request.channel_id = id.get<std::uint64_t>();
}
