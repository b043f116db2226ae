// The component list a download-only run of a product kit fetched from the
// update service, kept for the install-only run after it. That list decides
// what is downloaded and what runs as administrator, so it is kept where only
// administrators can write: the folder "component_lists" of the data folder
// (held from its drive's root, the folder taken administrators-only), one
// file per channel, each opened by handle in the held folder. A list found
// anywhere else, the user's "OTable.db" among them, is no list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/records/client_update_info.h"

class ComponentListCache {
 public:
  // Lists kept in `data_folder`'s "component_lists".
  explicit ComponentListCache(std::wstring data_folder) : data_folder_(std::move(data_folder)) {}

  // The channel's list; nothing when none is kept, it cannot be read or it
  // is not a valid list.
  std::optional<data::ClientUpdateInfo> Get(uint64_t channel_id) const;
  // Keeps the list in place of the channel's earlier one; false (with a log
  // line) when it could not be written whole.
  bool Set(uint64_t channel_id, const data::ClientUpdateInfo& info) const;
  // Removes the channel's list.
  void Forget(uint64_t channel_id) const;

 private:
  std::wstring data_folder_;
};

// The file of a channel's list: "client_update_info.<channel>.json".
std::wstring ComponentListFileName(uint64_t channel_id);
