// The network adapter address of the machine fingerprint: taken from the
// adapter list with a preference for physical PCI adapters, else from
// NetBIOS, else a fixed address, so that there always is one.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "report/utils/hardware_source.h"

namespace ZRMacID {

// Preference rank from an adapter's connection values (lower is better); a
// value that could not be read is absent.
int RankAdapter(std::optional<DWORD> media_subtype, const std::optional<std::string>& pnp_instance_id);

// Walks the adapter list: the first adapter gives the address, a later
// Ethernet or PPP adapter of a better rank replaces it. `address` starts
// all-zero; true when it ends non-zero.
bool GetMacByAdaptersInfo(HardwareSource& hardware, MacAddress& address);

// The adapter list's choice, else NetBIOS's, else the fixed fallback
// address; always true.
bool GetMacByNetbios(HardwareSource& hardware, MacAddress& address);

// The 12 lower-case hexadecimal digits of the address, no separators.
std::string FormatMac(const MacAddress& address);

// The system side of the seam.
std::vector<NetworkAdapter> ListSystemAdapters();
int SystemAdapterRank(const std::string& adapter_name);
std::optional<MacAddress> SystemNetbiosAddress();

}  // namespace ZRMacID
