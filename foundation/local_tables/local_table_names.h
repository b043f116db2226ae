// Where the product's local tables live and the names they use: the database
// files in the "db" folder of the product's AppData, the cache keys and
// the registry value of the OEM source counter.
#pragma once

#include "foundation/multi_inst.h"

namespace local_tables {

inline constexpr AppDataFolder kDbFolder = 4;  // "db"
inline constexpr wchar_t kOemTableFile[] = L"OTable.db";
inline constexpr wchar_t kInstallStatesFile[] = L"install_states.db";
// The configs table that caches server data (app details).
inline constexpr wchar_t kConfigsFile[] = L"Configs.db";

// Filled with the channel id in decimal.
inline constexpr char kOemClientUpdateInfoKey[] = "oem.channel.client_update_info.{}";
// Filled with the app's package name.
inline constexpr char kAppDetailCacheKey[] = "pellora.{}.fetcher.cache.app_detail";

inline constexpr wchar_t kOemCounterValue[] = L"OemCounter";

// Another process of the product may hold the write lock for a moment; a
// write waits this long before it counts as failed.
inline constexpr int kBusyTimeoutMs = 2000;

}  // namespace local_tables
