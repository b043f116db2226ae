// The store's settings switches: registry values under the product key's
// "Settings\PelloraStore" with the defaults the installer carries. The
// installer reads the autostart and pre-download switches and writes the
// autostart switch after an install.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

const std::unordered_map<std::string, int64_t>& StoreSwitchDefaults();
const std::unordered_map<std::wstring, std::wstring>& StoreTextSwitchDefaults();
const std::unordered_map<std::string, int64_t>& AutoStartSwitchDefaults();

// Whether the store starts at logon (machine-wide); 1 when not recorded.
int32_t GetAppStoreAutoStartSwitch();
// Whether the store may download ahead (per user); 1 when not recorded.
int32_t GetPreDownloadSwitch();
// Writes 1 for flag 1 and 0 for any other flag.
void SetAppStoreAutoStartSwitch(int32_t flag);
