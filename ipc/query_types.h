// What a query carries: the query ids of this system, the request body of a
// query packet, the request of the stop-download query, and the outcome of
// a synchronous query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ipc {

// Converts to the 32-bit id a responder is registered with.
enum QueryId : std::int32_t {
  kQueryStoreState = 1,        // asked of "AppStore"; the reply's "state" is read
  kQueryStopDownload = 50001,  // asked of "InstallerDownloader"
  kQueryAiAssistant = 70001,   // asked of "kAiAssistant"
};

// The body of a query packet.
struct QueryRequest {
  std::int32_t query_id = 0;
  nlohmann::json data;  // the request; null when there is none
};
void to_json(nlohmann::json& json, const QueryRequest& request);
// Both keys required, "query_id" a number; throws the JSON library's error.
void from_json(const nlohmann::json& json, QueryRequest& request);

// Outcome codes of a synchronous query (there is no 1).
inline constexpr std::int32_t kQueryReplied = 0;
inline constexpr std::int32_t kQuerySendFailed = 2;
inline constexpr std::int32_t kQueryTimedOut = 3;
inline constexpr std::int32_t kQueryStopping = 4;

struct QueryResult {
  std::int32_t code = kQuerySendFailed;
  nlohmann::json reply;  // null unless a reply came
};

// Name of a new reply channel: "<executable file name>-<GUID>".
std::string MakeResponseChannel();

}  // namespace ipc

// Request of the stop-download query: the asking installer's channel id.
struct QueryStopDownload {
  std::optional<std::uint64_t> channel_id;
};
// {"channel_id": id}, or null without an id.
void to_json(nlohmann::json& json, const QueryStopDownload& request);
// The id of an object holding "channel_id"; none for anything else. Throws
// the JSON library's error when the id is not a number.
void from_json(const nlohmann::json& json, QueryStopDownload& request);
