/*
 * Keeps a channel's ClientUpdateInfo as JSON in the value column of a configs table, keyed by
 * channel id. Rows written here leave json_data empty and unenciphered, so the cipher key is never
 * asked for them.
 */
#include "foundation/local_tables/oem_table.h"

#include <fmt/format.h>

#include "foundation/bounded_json.h"
#include "foundation/local_tables/local_table_names.h"

namespace oem {

OemTable::OemTable(config_table::CipherKey cipher_key)
    : ConfigTable(ProductTableFile(local_tables::kOemTableFile), std::move(cipher_key)) {}

// Channel 42 gives "oem.channel.client_update_info.42".
std::string ClientUpdateInfoKey(uint64_t channel_id) {
  return fmt::format(local_tables::kOemClientUpdateInfoKey, channel_id);
}

std::optional<data::ClientUpdateInfo> OemTable::GetClientUpdateInfo(uint64_t channel_id) {
  const auto row = Get(ClientUpdateInfoKey(channel_id));
  if (!row) return std::nullopt;
  // The list is read from value, not json_data; cached text that no longer parses gives no result,
  // just as a missing row does.
  return ParseClientUpdateInfo(row->value);
}

void OemTable::SetClientUpdateInfo(uint64_t channel_id, const data::ClientUpdateInfo& info) {
  std::string text;
  try {
    // dump throws type_error for strings that are not valid UTF-8.
    text = nlohmann::json(info).dump();
  } catch (const nlohmann::json::exception&) {
    return;  // text that is not UTF-8 cannot be kept
  }
  Set({ClientUpdateInfoKey(channel_id), text, false, std::string()});
}

}  // namespace oem

// Text that ParseBoundedJson rejects gives no result, and so does JSON that the conversion to
// ClientUpdateInfo rejects by throwing.
std::optional<data::ClientUpdateInfo> ParseClientUpdateInfo(std::string_view text) {
  const std::optional<nlohmann::json> json = ParseBoundedJson(text);
  if (!json) return std::nullopt;
  try {
    return json->get<data::ClientUpdateInfo>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}
