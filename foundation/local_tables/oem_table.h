// The OEM cache "OTable.db": the component list the update service returned
// for a channel, kept so a later install-only run installs exactly the list
// that a download-only run fetched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/local_tables/config_table.h"
#include "foundation/records/client_update_info.h"

namespace oem {

class OemTable : public config_table::ConfigTable {
 public:
  // "OTable.db" in the product's "db" folder, created when missing.
  explicit OemTable(config_table::CipherKey cipher_key);
  OemTable(const TableFile& file, config_table::CipherKey cipher_key) : ConfigTable(file, std::move(cipher_key)) {}

  std::optional<data::ClientUpdateInfo> GetClientUpdateInfo(uint64_t channel_id);
  // The result of the write is not reported.
  void SetClientUpdateInfo(uint64_t channel_id, const data::ClientUpdateInfo& info);
};

// The row key of a channel's cached list.
std::string ClientUpdateInfoKey(uint64_t channel_id);

}  // namespace oem

// No result for text that is not JSON or not a valid component list.
std::optional<data::ClientUpdateInfo> ParseClientUpdateInfo(std::string_view text);
