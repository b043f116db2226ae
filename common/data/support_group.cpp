#include "common/data/support_group.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/data/recall_client.h"
#include "foundation/bounded_json.h"
#include "foundation/logger.h"
#include "foundation/strict_json.h"

namespace {

using nlohmann::json;

constexpr char kRecallCommand[] = "RecallBbsFeedbackCfg";
constexpr char kRecallBusinessId[] = "kropcclient";
// The scene sent when the caller names none (spelled as the service expects).
constexpr char kUnknownScene[] = "unkown";
constexpr char kNoError[] = "0";

constexpr char kBuiltInNumber[] = "731954260";
// The messenger's group-join page.
constexpr std::string_view kBuiltInLinkPath =
    "http://grp.xv.im/cgi-bin/zr/qr?_wv=1027&k=Hq2W-mTbnRxeLadkuVp84cZsPfoNg7Ey"
    "&authKey=Q3mXPZK8RJTNWCE%2BHyq%2FdWsuRbjMA71L9PeT4HnXqdkz%2B6VABhCEkxruNSoPfGvT&noverify=0&group_code=";

// A JSON integer as is (a negative one as its unsigned 64-bit value), a
// floating value cut to its whole part; anything else, or a floating value
// no 64-bit integer holds, is a JSON error.
uint64_t ReadGroupNumber(const json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
  if (!value.is_number_float()) strict_json::ThrowWrongType(value, "number");
  const double number = std::trunc(value.get<double>());
  const double two_to_63 = std::ldexp(1.0, 63);
  if (number >= 0 && number < 2 * two_to_63) return static_cast<uint64_t>(number);
  if (number < 0 && number >= -two_to_63) return static_cast<uint64_t>(static_cast<int64_t>(number));
  strict_json::ThrowOutOfRange(value);
}

}  // namespace

XVGroupCfg::XVGroupCfg() : xv_number(kBuiltInNumber), xv_group_link(std::string(kBuiltInLinkPath) + kBuiltInNumber) {}

XVGroupCfg FetchXVGroupCfg(const std::string& scene, const std::string& url) {
  XVGroupCfg config;
  const json condition = {
      {"scene", {{"repStr", json::array({scene.empty() ? std::string(kUnknownScene) : scene})}}},
      {"error_code", {{"repStr", json::array({kNoError})}}},
  };
  std::optional<json> field = FetchKroRecall(kRecallCommand, kRecallBusinessId, condition, url);
  if (!field) return config;
  try {
    const std::string content = (*field)["content"].get<std::string>();
    json groups = ParseBoundedJsonOrThrow(content);
    json& group = groups[0];
    config.xv_number = std::to_string(ReadGroupNumber(group["xv_number"]));
    config.xv_group_link = group["xv_group_link"].get<std::string>();
  } catch (const json::exception& error) {
    Log("FetchXVGroupCfg json parse error, {}", error.what());
  }
  return config;
}
