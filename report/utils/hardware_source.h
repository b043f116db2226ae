// The machine facts the device identifier is derived from, behind one seam:
// the system implementation asks Windows (adapter list, adapter ranking in
// the registry, NetBIOS, disk identity queries, CPUID), tests feed their own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZRMacID {

// A 6-byte network adapter address; all-zero means none.
using MacAddress = std::array<uint8_t, 6>;

struct NetworkAdapter {
  std::string name;  // the adapter's GUID name, which keys its registry entry
  uint32_t type = 0;  // IP helper interface type (6 Ethernet, 23 PPP, ...)
  MacAddress address{};
};

struct DiskIdentity {
  std::string serial;
  std::string model;
  std::string firmware;
};

class HardwareSource {
 public:
  virtual ~HardwareSource() = default;

  // The adapter list in system order; empty when it cannot be read.
  virtual std::vector<NetworkAdapter> ListAdapters() = 0;
  // Preference rank of an adapter, lower is better (0 to 3).
  virtual int AdapterRank(const std::string& adapter_name) = 0;
  // The first non-zero adapter address NetBIOS reports, if any.
  virtual std::optional<MacAddress> NetbiosAddress() = 0;
  // The identity of the first disk a query path can read, if any.
  virtual std::optional<DiskIdentity> ReadDiskIdentity() = 0;
  // The processor brand text; empty when there is none.
  virtual std::string CpuBrand() = 0;
};

// The probes of this machine.
HardwareSource& SystemHardware();

}  // namespace ZRMacID
