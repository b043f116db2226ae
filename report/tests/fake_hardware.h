// Hardware that tests describe: adapters with their ranks, a NetBIOS
// answer, a disk and a processor brand; it counts how often it is asked.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/utils/hardware_source.h"

namespace ZRMacID {

class FakeHardware : public HardwareSource {
 public:
  std::vector<NetworkAdapter> adapters;
  std::map<std::string, int> ranks;  // adapters without an entry rank 3
  std::optional<MacAddress> netbios;
  std::optional<DiskIdentity> disk;
  std::string cpu_brand;
  int adapter_list_reads = 0;

  std::vector<NetworkAdapter> ListAdapters() override {
    ++adapter_list_reads;
    return adapters;
  }
  int AdapterRank(const std::string& adapter_name) override {
    const auto found = ranks.find(adapter_name);
    return found == ranks.end() ? 3 : found->second;
  }
  std::optional<MacAddress> NetbiosAddress() override { return netbios; }
  std::optional<DiskIdentity> ReadDiskIdentity() override { return disk; }
  std::string CpuBrand() override { return cpu_brand; }
};

}  // namespace ZRMacID
