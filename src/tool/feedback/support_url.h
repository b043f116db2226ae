// The support forum's product page, opened with a description of the
// machine and of the installer's state in its query.
#pragma once

#include <cstdint>
#include <set>
#include <string>

// What the page's query tells of the machine.
struct SupportUrlMachine {
  std::string cpu_brand;
  std::string display_adapters;  // JoinAdapterNames
  uint64_t memory_gib = 0;       // total physical memory, rounded down
  std::string main_version;
  std::string engine_version;
  std::string os_version;  // "major.minor.build"
};

SupportUrlMachine DescribeMachineForSupport();

// The names joined by ";" in the set's order.
std::string JoinAdapterNames(const std::set<std::string>& names);

// "https://<forum>/product/440012?nickname=...&avatar=...&openid=...
// &clientInfo=...&clientVersion=...&osVersion=...&customInfo=...", every
// value URL-encoded. The client version is the installer's version, or the
// main and engine versions and the maker when that is empty; the custom info
// writes "null" for each empty text.
std::string BuildSupportUrl(const SupportUrlMachine& machine, const std::string& device_id,
                            const std::string& product_tag, const std::string& path_or_code, const std::string& extra,
                            const std::string& installer_version);
std::string BuildSupportUrl(const std::string& device_id, const std::string& product_tag,
                            const std::string& path_or_code, const std::string& extra,
                            const std::string& installer_version);
