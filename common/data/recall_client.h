// The maker's recall service: a configuration service that answers a command
// with a queue of items; the first item's "fieldS" holds the command's
// result. Answers are read leniently: what is missing on the way to the
// result reads as null.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The request as compact JSON text with its keys in byte order: the condition
// with the business id, and the head with the command, the experiment scene,
// a fresh request id and the machine's device id. Throws the JSON library's
// error when a text is not UTF-8.
std::string BuildRecallRequest(const std::string& command, const std::string& business_id,
                               const nlohmann::json& condition);

// Posts the request to the recall service at `url` and returns answer["queue"][0]["items"][0]["fieldS"],
// null when a member on that path is missing. Nothing, and a log line, when
// the request fails, the answer is empty or not JSON, or a member on the path
// is of another kind.
std::optional<nlohmann::json> FetchKroRecall(const std::string& command, const std::string& business_id,
                                             const nlohmann::json& condition, const std::string& url);
